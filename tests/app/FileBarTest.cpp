// The file selection bar: button text and filters per mode, a file per mode
// chosen in its dialog reaching the engine, the worker's request for a file
// with its three answers (a path, Cancel, a stop), and the release that lets
// a waiting worker go when the program stops.

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>

#include <atomic>
#include <thread>

#include "../link/engine_fakes.h"
#include "AppTestEnv.h"
#include "app/FileBar.h"
#include "link/engine/StbLink.h"

namespace {

// Drives a real CFileBar and CStbLink through Qt's file dialog and checks the bar's edit, the
// engine's paths and the answers given to worker threads. A handler armed with WhenShown acts on
// the dialog once it appears, so it has to be armed before the step that opens the dialog. Worker
// requests run on their own thread, while the test thread waits in WaitFor, whose event loop
// serves the dialog. A path picked through the button is passed to the engine by the bar, while a
// path picked for a worker goes back in the answer and the engine stores it itself.
class FileBarTest : public AppTest {
protected:
    // The QFile is closed when it goes out of scope at the return, so its buffered bytes are on
    // disk before the caller uses the path. With no bytes given, the result is an empty file that
    // merely exists.
    QString MakeFile(const QString& name, const QByteArray& bytes = {}) const {
        const QString path = QDir(WorkDir()).filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        EXPECT_EQ(file.write(bytes), bytes.size());
        return path;
    }
    // Runs the bar's dialog; choose() acts on it and must end it.
    void RunDialog(CFileBar& bar, std::function<void(QFileDialog*)> choose) {
        // The handler is armed first because OnOpenFile does not return until the dialog has
        // ended. For the same reason choose may capture the caller's locals by reference, and what
        // it stored there can be read right after RunDialog.
        WhenShown<QFileDialog>(std::move(choose));
        bar.OnOpenFile();
        EXPECT_EQ(bar.OpenDialog(), nullptr);
    }

    // As a fixture member the engine outlives the bar that each test creates in its body, so the
    // bar's pointer to it stays valid.
    CStbLink m_link;
};

// Chooses a file as a user would: the dialog's directory, the name typed
// into its edit, then accept. (selectFile leaves the edit alone while it has
// the focus, so it is not used.)
void Choose(QFileDialog* dialog, const QString& path) {
    const QFileInfo info(path);
    dialog->setDirectory(info.absolutePath());
    // Qt's own dialog gives its name edit this object name. A native dialog has no such child,
    // which is why the first test also checks DontUseNativeDialog.
    auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (edit == nullptr) {
        ADD_FAILURE() << "the file dialog has no name edit";
        // The dialog is ended even on failure; otherwise the call that opened it would keep
        // waiting and the test would hang instead of failing.
        dialog->reject();
        return;
    }
    edit->setText(info.fileName());
    // The direct connection runs accept before this call returns, so the visibility check below
    // sees its outcome.
    QMetaObject::invokeMethod(dialog, "accept", Qt::DirectConnection); // a protected slot
    // QFileDialog stays open when it refuses a name, so a dialog still visible here means the path
    // was not taken.
    if (dialog->isVisible()) {
        ADD_FAILURE() << "the dialog did not take " << path.toStdString() << "; it has "
                      << dialog->selectedFiles().join(',').toStdString();
        dialog->reject();
    }
}

// What a worker's request returned, once it has.
struct Request {
    // Set after answer is written. A test that has seen done as true may therefore read answer
    // without a lock, although another thread wrote it.
    std::atomic<bool> done{false};
    FileAnswer answer;
    std::thread thread;
    // The thread keeps a reference to the bar and a pointer to this object, so the bar must be
    // declared before the request and the request must stay where it was built. Mode and reason
    // are copied into the thread.
    Request(CFileBar& bar, LinkMode mode, std::string reason = "no loader image chosen") {
        thread = std::thread([this, &bar, mode, reason] {
            answer = bar.RequestFile(FileRequest{mode, {}, reason});
            done = true;
        });
    }
    // Joining blocks until RequestFile has returned, so each request needs an answer, a cancel or
    // a release before it leaves its scope.
    ~Request() { thread.join(); }
};

} // namespace

TEST_F(FileBarTest, ButtonTextAndFiltersFollowTheMode) {
    CFileBar bar;
    bar.SetLink(&m_link);
    EXPECT_TRUE(bar.PathEdit()->text().isEmpty());
    struct Step {
        int mode;
        const char* button;
        QStringList filters;
    };
    const Step steps[] = {
        {0, "Open SDL", {"IA SDL Files (*.sdl *.k?\?)", "All Files (*)"}},
        {1, "Open SER", {"DV SER Files (*.ser)", "All Files (*)"}},
        {0, "Open SDL", {"IA SDL Files (*.sdl *.k?\?)", "All Files (*)"}},
    };
    for (const Step& step : steps) {
        bar.SetMode(step.mode);
        EXPECT_EQ(bar.OpenButton()->text(), QString::fromLatin1(step.button));
        EXPECT_EQ(m_link.Mode(), step.mode);
        QStringList offered;
        RunDialog(bar, [&](QFileDialog* dialog) {
            offered = dialog->nameFilters();
            EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
            dialog->reject();
        });
        EXPECT_EQ(offered, step.filters);
    }
}

TEST_F(FileBarTest, ModeChosenBeforeTheEngineIsWiredReachesItThen) {
    CFileBar bar;
    bar.SetMode(1);
    bar.SetEraseKey(1); // no engine yet: no effect
    // The engine is not attached yet, so it still has its default mode although the bar is already
    // in mode 1.
    EXPECT_EQ(m_link.Mode(), kLinkModeDownload);
    bar.SetLink(&m_link);
    EXPECT_EQ(m_link.Mode(), kLinkModeSerial);
    // Unlike the mode, an erase key set before SetLink is dropped rather than kept for later, so
    // it has to be set again.
    EXPECT_EQ(m_link.EraseKey(), 0);
    bar.SetEraseKey(1);
    EXPECT_EQ(m_link.EraseKey(), 1);
}

TEST_F(FileBarTest, EachModeKeepsItsOwnFileInTheEditAndTheEngine) {
    CFileBar bar;
    bar.SetLink(&m_link);
    const QString image = MakeFile(QStringLiteral("loader.sdl"));
    const QString list = MakeFile(QStringLiteral("numbers.ser"));
    RunDialog(bar, [&](QFileDialog* dialog) { Choose(dialog, image); });
    EXPECT_EQ(bar.PathEdit()->text(), image);
    EXPECT_EQ(m_link.ImagePath(), image.toStdString());

    bar.SetMode(1);
    EXPECT_TRUE(bar.PathEdit()->text().isEmpty()) << "no list chosen yet";
    RunDialog(bar, [&](QFileDialog* dialog) { Choose(dialog, list); });
    EXPECT_EQ(bar.PathEdit()->text(), list);
    EXPECT_EQ(m_link.ListPath(), list.toStdString());
    // Choosing the list must leave the engine's image path alone, since the two modes store their
    // files separately.
    EXPECT_EQ(m_link.ImagePath(), image.toStdString());

    // Each switch shows that mode's file; Cancel and typed text change nothing.
    const struct {
        int mode;
        QString shown;
    } switches[] = {{0, image}, {1, list}, {0, image}};
    for (const auto& step : switches) {
        bar.SetMode(step.mode);
        EXPECT_EQ(bar.PathEdit()->text(), step.shown);
        RunDialog(bar, [](QFileDialog* dialog) { dialog->reject(); });
        EXPECT_EQ(bar.PathEdit()->text(), step.shown);
    }
    // Whatever the edit does with the keys, the paths kept by the bar and the engine come from the
    // dialog and not from the edit's text.
    QTest::keyClicks(bar.PathEdit(), QStringLiteral("/typed/by/hand.sdl"));
    EXPECT_EQ(bar.Path(kLinkModeDownload), image);
    EXPECT_EQ(bar.Path(kLinkModeSerial), list);
    EXPECT_EQ(m_link.ImagePath(), image.toStdString());
    EXPECT_EQ(m_link.ListPath(), list.toStdString());
}

TEST_F(FileBarTest, PathLongerThan259BytesIsRefusedAndSaid) {
    CFileBar bar;
    bar.SetLink(&m_link);
    const QString first = MakeFile(QStringLiteral("first.sdl"));
    RunDialog(bar, [&](QFileDialog* dialog) { Choose(dialog, first); });

    // Each name stays under the usual 255-byte limit for one path component, yet together they
    // pass 259: 200 for the directory, 1 for the separator and 74 for the file make 275 before the
    // work directory is even counted.
    const QString dir = QDir(WorkDir()).filePath(QString(200, QLatin1Char('d')));
    ASSERT_TRUE(QDir().mkpath(dir));
    const QString longPath = QDir(dir).filePath(QString(70, QLatin1Char('f')) + ".sdl");
    // The limit counts bytes in the file system's encoding, not QString characters, so the length
    // is measured after encodeName.
    ASSERT_GT(QFile::encodeName(longPath).size(), 259);
    QFile(longPath).open(QIODevice::WriteOnly);

    QString said;
    QObject::connect(&bar, &CFileBar::Message, [&](const QString& text) { said = text; });
    RunDialog(bar, [&](QFileDialog* dialog) { Choose(dialog, longPath); });
    EXPECT_TRUE(said.contains(QStringLiteral("259"))) << said.toStdString();
    // A refused path leaves the earlier choice in place in the bar, the edit and the engine alike.
    EXPECT_EQ(bar.Path(kLinkModeDownload), first);
    EXPECT_EQ(bar.PathEdit()->text(), first);
    EXPECT_EQ(m_link.ImagePath(), first.toStdString());
}

TEST_F(FileBarTest, EnterInTheEditOpensTheDialogAndEscapeLeavesTheBar) {
    CFileBar bar;
    bar.show();
    bool opened = false;
    WhenShown<QFileDialog>([&](QFileDialog* dialog) {
        opened = true;
        dialog->reject();
    });
    // The dialog has to open and end while the key press is being handled, because opened is
    // checked right after it. No engine is attached here, so opening the dialog does not depend on
    // one.
    QTest::keyClick(bar.PathEdit(), Qt::Key_Return);
    EXPECT_TRUE(opened);
    QTest::keyClick(bar.PathEdit(), Qt::Key_Escape);
    QTest::keyClick(bar.OpenButton(), Qt::Key_Escape);
    EXPECT_TRUE(bar.isVisible());
}

TEST_F(FileBarTest, WorkerRequestWaitsForTheDialogAndGetsItsAnswer) {
    CFileBar bar;
    bar.SetLink(&m_link);
    const QString image = MakeFile(QStringLiteral("boot.sdl"));
    // A pointer, because the handler has to be armed before the request it looks at exists.
    const std::atomic<bool>* requestDone = nullptr;
    // Starts as true so that the later check passes only if the handler ran and found the request
    // still unanswered.
    bool doneWhileOpen = true;
    QString title;
    WhenShown<QFileDialog>([&](QFileDialog* dialog) {
        title = dialog->windowTitle();
        doneWhileOpen = requestDone->load();
        Choose(dialog, image);
    });
    Request request(bar, kLinkModeDownload);
    requestDone = &request.done; // the dialog shows only once the event loop runs
    ASSERT_TRUE(WaitFor([&] { return request.done.load(); }));
    EXPECT_FALSE(doneWhileOpen) << "the worker returned only after the dialog";
    EXPECT_EQ(request.answer.kind, FileAnswer::Kind::Chosen);
    EXPECT_EQ(request.answer.path, image.toStdString());
    EXPECT_EQ(bar.PathEdit()->text(), image);
    EXPECT_TRUE(m_link.ImagePath().empty()) << "the engine takes the answer itself";
    EXPECT_EQ(title, QStringLiteral("Open: no loader image chosen"));

    // Cancelling a second request must give the worker its own answer kind and keep the file
    // chosen before.
    WhenShown<QFileDialog>([](QFileDialog* dialog) { dialog->reject(); });
    Request cancelled(bar, kLinkModeDownload);
    ASSERT_TRUE(WaitFor([&] { return cancelled.done.load(); }));
    EXPECT_EQ(cancelled.answer.kind, FileAnswer::Kind::Cancelled);
    EXPECT_EQ(bar.PathEdit()->text(), image);
}

// A request for the other mode's file gets that mode's dialog, and its
// answer becomes that mode's file without changing what the bar shows.
TEST_F(FileBarTest, ARequestForTheOtherModeUsesThatModesDialogAndFile) {
    CFileBar bar;
    bar.SetLink(&m_link);
    const QString list = MakeFile(QStringLiteral("numbers.ser"));
    QStringList offered;
    WhenShown<QFileDialog>([&](QFileDialog* dialog) {
        offered = dialog->nameFilters();
        Choose(dialog, list);
    });
    // The bar is still in download mode, so the dialog's filters must come from the requested mode
    // and not from the current one.
    Request request(bar, kLinkModeSerial, "no serial-number list chosen");
    ASSERT_TRUE(WaitFor([&] { return request.done.load(); }));
    EXPECT_EQ(offered, CFileBar::Filters(kLinkModeSerial));
    EXPECT_EQ(request.answer.path, list.toStdString());
    EXPECT_EQ(bar.Path(kLinkModeSerial), list);
    EXPECT_TRUE(bar.PathEdit()->text().isEmpty()) << "the bar still shows download mode";
    bar.SetMode(1);
    EXPECT_EQ(bar.PathEdit()->text(), list);
}

// Cancel through the engine: that start frame is not answered, the trace
// says so, and the next start frame asks again.
TEST_F(FileBarTest, CancelLeavesTheStartUnansweredAndTheNextStartAsksAgain) {
    CFileBar bar;
    bar.SetLink(&m_link);
    FakePort port;
    port.m_open = true;
    RecordingSink sink;
    m_link.SetPort(&port);
    m_link.SetView(&sink);
    m_link.SetFilePrompt(&bar);
    const QString list = MakeFile(QStringLiteral("numbers.ser"), "1,2\n3,4\n");
    // The list exists but is no loader image, so the start frame finds a path it cannot use and
    // has to ask. Its first character is '1', byte 0x31, which is the "first byte 31" in the
    // refusal expected below.
    m_link.SetImagePath(list.toStdString());
    const uint8_t start[] = {0x02, 0x01, 0x03};
    // The frame is handled on a thread of its own because it blocks until the dialog is answered,
    // and the dialog needs this thread's event loop. The join comes before the return, so the log
    // and the sink are read with no worker running.
    auto startFrame = [&] {
        std::atomic<bool> done{false};
        std::thread worker([&] {
            m_link.NoteBytesArrived();
            m_link.HandleDownloadFrames(start, sizeof start);
            done = true;
        });
        const bool returned = WaitFor([&] { return done.load(); });
        worker.join();
        return returned;
    };

    QStringList titles;
    WhenShown<QFileDialog>([&](QFileDialog* dialog) {
        titles << dialog->windowTitle();
        dialog->reject();
    });
    ASSERT_TRUE(startFrame());
    EXPECT_EQ(port.Log(), "") << "no acknowledgement after Cancel";
    const std::string refused = list.toStdString() + ": not a loader image (first byte 31)";
    EXPECT_NE(sink.Text().find("\r\n<<IMAGE ERROR>> " + refused), std::string::npos) << sink.Text();
    EXPECT_NE(sink.Text().find("\r\n<<NO FILE>> " + refused +
                               ": cancelled; this start frame is not answered"),
              std::string::npos)
        << sink.Text();

    // The size of 8 is given explicitly because the data holds zero bytes; without it QByteArray
    // would stop at the first one and keep a single byte.
    const QString image =
        MakeFile(QStringLiteral("boot.sdl"), QByteArray("\x11\x00\x33\x00\x01\x5A\x00\x00", 8));
    WhenShown<QFileDialog>([&](QFileDialog* dialog) {
        titles << dialog->windowTitle();
        Choose(dialog, image);
    });
    ASSERT_TRUE(startFrame());
    EXPECT_EQ(titles.size(), 2) << "one dialog per start frame";
    // The image path is still the refused list, so the second dialog gives the same reason in its
    // title.
    EXPECT_EQ(titles.value(1), QStringLiteral("Open: %1").arg(QString::fromStdString(refused)));
    EXPECT_EQ(port.Log(), "P|02010A03|");
    EXPECT_EQ(m_link.ImagePath(), image.toStdString());
    // The engine outlives the bar, so its pointer to the bar is withdrawn before the bar is
    // destroyed.
    m_link.SetFilePrompt(nullptr);
}

TEST_F(FileBarTest, ReleaseLetsAWaitingWorkerGoAndClosesTheDialog) {
    CFileBar bar;
    bar.SetLink(&m_link);
    bool rejected = false;
    WhenShown<QFileDialog>([&](QFileDialog* dialog) {
        // Connected before Release, which may close the dialog at once; a later connection could
        // miss the signal.
        QObject::connect(dialog, &QDialog::rejected, [&] { rejected = true; });
        bar.Release();
    });
    {
        Request request(bar, kLinkModeSerial);
        ASSERT_TRUE(WaitFor([&] { return request.done.load(); }));
        EXPECT_EQ(request.answer.kind, FileAnswer::Kind::Stopping);
    }
    EXPECT_TRUE(rejected);
    EXPECT_EQ(bar.OpenDialog(), nullptr);

    // After the release no request waits and no dialog opens.
    Request later(bar, kLinkModeSerial);
    ASSERT_TRUE(WaitFor([&] { return later.done.load(); }));
    EXPECT_EQ(later.answer.kind, FileAnswer::Kind::Stopping);
}

TEST_F(FileBarTest, RequestWhileTheUserHasTheDialogOpenIsAnsweredByIt) {
    CFileBar bar;
    bar.SetLink(&m_link);
    bar.SetMode(1);
    const QString list = MakeFile(QStringLiteral("numbers.ser"));
    // Held by pointer because the request starts inside the handler but must outlive it. Being
    // declared after the bar, it is joined before the bar goes.
    std::unique_ptr<Request> request;
    int dialogs = 0;
    WhenShown<QFileDialog>([&](QFileDialog* dialog) {
        ++dialogs;
        // Started from within the open dialog's handler, so the worker asks while the user's own
        // dialog is up and has to share its answer.
        request = std::make_unique<Request>(bar, kLinkModeSerial);
        // The request arrives while this dialog is open.
        EXPECT_TRUE(WaitFor([&] { return bar.RequestWaiting(); }));
        Choose(dialog, list);
    });
    bar.OnOpenFile(); // the user pressed the button
    ASSERT_TRUE(request);
    ASSERT_TRUE(WaitFor([&] { return request->done.load(); }));
    EXPECT_EQ(request->answer.kind, FileAnswer::Kind::Chosen);
    EXPECT_EQ(request->answer.path, list.toStdString());
    // The request's call to serve it has run by now: it found its answer and
    // opened no second dialog.
    QCoreApplication::sendPostedEvents(&bar, QEvent::MetaCall);
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(bar.OpenDialog(), nullptr);
    // This dialog was opened by the button, so the bar passes the path to the engine as well as
    // answering the worker.
    EXPECT_EQ(m_link.ListPath(), list.toStdString());
}
