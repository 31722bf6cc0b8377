// The file selection bar: button text and filters per mode, the path chosen
// in its dialog reaching the engine, the worker's request for a file, and the
// release that lets a waiting worker go when the program stops.

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>

#include <atomic>
#include <thread>

#include "AppTestEnv.h"
#include "app/FileBar.h"
#include "link/StbLink.h"

namespace {

class FileBarTest : public AppTest {
protected:
    QString MakeFile(const QString& name) const {
        const QString path = QDir(WorkDir()).filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        return path;
    }
    // Runs the bar's dialog; choose() acts on it and must end it.
    void RunDialog(CFileBar& bar, std::function<void(QFileDialog*)> choose) {
        WhenShown<QFileDialog>(std::move(choose));
        bar.OnOpenFile();
        EXPECT_EQ(bar.OpenDialog(), nullptr);
    }

    CStbLink m_link;
};

// Chooses a file as a user would: the dialog's directory, the name typed
// into its edit, then accept. (selectFile leaves the edit alone while it has
// the focus, so it is not used.)
void Choose(QFileDialog* dialog, const QString& path) {
    const QFileInfo info(path);
    dialog->setDirectory(info.absolutePath());
    auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (edit == nullptr) {
        ADD_FAILURE() << "the file dialog has no name edit";
        dialog->reject();
        return;
    }
    edit->setText(info.fileName());
    QMetaObject::invokeMethod(dialog, "accept", Qt::DirectConnection); // a protected slot
    if (dialog->isVisible()) {
        ADD_FAILURE() << "the dialog did not take " << path.toStdString() << "; it has "
                      << dialog->selectedFiles().join(',').toStdString();
        dialog->reject();
    }
}

// What a worker's request returned, once it has.
struct Request {
    std::atomic<bool> done{false};
    std::atomic<bool> result{false};
    std::thread thread;
    Request(CFileBar& bar, LinkMode mode) {
        thread = std::thread([this, &bar, mode] {
            result = bar.RequestFile(FileRequest{mode, {}, "no loader image chosen"});
            done = true;
        });
    }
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
    EXPECT_EQ(m_link.Mode(), kLinkModeDownload);
    bar.SetLink(&m_link);
    bar.PushMode();
    EXPECT_EQ(m_link.Mode(), kLinkModeSerial);
    EXPECT_EQ(m_link.EraseKey(), 0);
    bar.SetEraseKey(1);
    EXPECT_EQ(m_link.EraseKey(), 1);
}

TEST_F(FileBarTest, ChosenPathGoesToEditAndEngineAndCancelKeepsIt) {
    CFileBar bar;
    bar.SetLink(&m_link);
    const QString image = MakeFile(QStringLiteral("loader.sdl"));
    RunDialog(bar, [&](QFileDialog* dialog) { Choose(dialog, image); });
    EXPECT_EQ(bar.m_path, image);
    EXPECT_EQ(bar.PathEdit()->text(), image);
    EXPECT_EQ(m_link.ImagePath(), image.toStdString());

    // The path survives a mode change, a cancelled dialog and text typed by hand.
    bar.SetMode(1);
    RunDialog(bar, [](QFileDialog* dialog) { dialog->reject(); });
    QTest::keyClicks(bar.PathEdit(), QStringLiteral("/typed/by/hand.sdl"));
    EXPECT_EQ(bar.m_path, image);
    EXPECT_EQ(m_link.ImagePath(), image.toStdString());
}

TEST_F(FileBarTest, PathLongerThan259BytesIsRefusedAndSaid) {
    CFileBar bar;
    bar.SetLink(&m_link);
    const QString first = MakeFile(QStringLiteral("first.sdl"));
    RunDialog(bar, [&](QFileDialog* dialog) { Choose(dialog, first); });

    const QString dir = QDir(WorkDir()).filePath(QString(200, QLatin1Char('d')));
    ASSERT_TRUE(QDir().mkpath(dir));
    const QString longPath = QDir(dir).filePath(QString(70, QLatin1Char('f')) + ".sdl");
    ASSERT_GT(QFile::encodeName(longPath).size(), 259);
    QFile(longPath).open(QIODevice::WriteOnly);

    QString said;
    QObject::connect(&bar, &CFileBar::Message, [&](const QString& text) { said = text; });
    RunDialog(bar, [&](QFileDialog* dialog) { Choose(dialog, longPath); });
    EXPECT_TRUE(said.contains(QStringLiteral("259"))) << said.toStdString();
    EXPECT_EQ(bar.m_path, first);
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
    QTest::keyClick(bar.PathEdit(), Qt::Key_Return);
    EXPECT_TRUE(opened);
    QTest::keyClick(bar.PathEdit(), Qt::Key_Escape);
    QTest::keyClick(bar.OpenButton(), Qt::Key_Escape);
    EXPECT_TRUE(bar.isVisible());
}

TEST_F(FileBarTest, WorkerRequestWaitsForTheDialogAndGetsTheChosenPath) {
    CFileBar bar;
    bar.SetLink(&m_link);
    const QString image = MakeFile(QStringLiteral("boot.sdl"));
    bool checkedWaiting = false;
    QString title;
    WhenShown<QFileDialog>([&](QFileDialog* dialog) {
        title = dialog->windowTitle();
        QTest::qWait(50);
        checkedWaiting = true;
        Choose(dialog, image);
    });
    Request request(bar, kLinkModeDownload);
    ASSERT_TRUE(WaitFor([&] { return request.done.load(); }));
    EXPECT_TRUE(checkedWaiting); // the worker returned only after the dialog
    EXPECT_TRUE(request.result);
    EXPECT_EQ(m_link.ImagePath(), image.toStdString());
    EXPECT_EQ(title, QStringLiteral("Open: no loader image chosen"));

    // Cancelled: the engine is told to try again with what it has.
    WhenShown<QFileDialog>([](QFileDialog* dialog) { dialog->reject(); });
    Request cancelled(bar, kLinkModeDownload);
    ASSERT_TRUE(WaitFor([&] { return cancelled.done.load(); }));
    EXPECT_TRUE(cancelled.result);
    EXPECT_EQ(m_link.ImagePath(), image.toStdString());
}

TEST_F(FileBarTest, ReleaseLetsAWaitingWorkerGoAndClosesTheDialog) {
    CFileBar bar;
    bar.SetLink(&m_link);
    bool rejected = false;
    WhenShown<QFileDialog>([&](QFileDialog* dialog) {
        QObject::connect(dialog, &QDialog::rejected, [&] { rejected = true; });
        bar.Release();
    });
    {
        Request request(bar, kLinkModeSerial);
        ASSERT_TRUE(WaitFor([&] { return request.done.load(); }));
        EXPECT_FALSE(request.result);
    }
    EXPECT_TRUE(rejected);
    EXPECT_EQ(bar.OpenDialog(), nullptr);

    // After the release no request waits and no dialog opens.
    Request later(bar, kLinkModeSerial);
    ASSERT_TRUE(WaitFor([&] { return later.done.load(); }));
    EXPECT_FALSE(later.result);
}

TEST_F(FileBarTest, RequestWhileTheUserHasTheDialogOpenIsAnsweredByIt) {
    CFileBar bar;
    bar.SetLink(&m_link);
    const QString list = MakeFile(QStringLiteral("numbers.ser"));
    std::unique_ptr<Request> request;
    int dialogs = 0;
    WhenShown<QFileDialog>([&](QFileDialog* dialog) {
        ++dialogs;
        request = std::make_unique<Request>(bar, kLinkModeSerial);
        QTest::qWait(100); // the request's call arrives while this dialog is open
        Choose(dialog, list);
    });
    bar.OnOpenFile(); // the user pressed the button
    ASSERT_TRUE(request);
    ASSERT_TRUE(WaitFor([&] { return request->done.load(); }));
    EXPECT_TRUE(request->result);
    QTest::qWait(50);
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(bar.OpenDialog(), nullptr);
    EXPECT_EQ(m_link.ImagePath(), list.toStdString());
}
