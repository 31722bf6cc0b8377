// dvkova-screenshot: photographs the window program during a simulated boot,
// for the README. Run by scripts/screenshot.sh; not installed.
//
//   dvkova-screenshot --sim PATH --out FILE.png [--at during|after|serial|erase]
//
// It runs in a temporary directory with a temporary settings directory whose
// com1 link points at the STB simulator's pseudo-terminal, answers the file
// dialog with a generated loader image as a user would, and saves the window
// as it looks: in the middle of the boot, once the status bar shows a third of
// the image served (the default, so the picture shows the progress), or once
// the simulator has received the whole image. "serial" and "erase" show the
// window in serial-number mode after three STBs took a record, or in erase
// mode after three STBs were told to erase their keys: the mode is chosen
// before the line is connected, so no start frame meets download mode.

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPixmap>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <functional>

#include <QAction>

#include "app/MainFrame.h"
#include "app/TerminalApp.h"
#include "res/Resource.h"

namespace {

bool Fail(const char* what) {
    std::fprintf(stderr, "dvkova-screenshot: %s\n", what);
    return false;
}

// Runs the event loop until the condition holds or the time runs out.
bool WaitFor(const std::function<bool()>& condition, int limitMs) {
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > limitMs) {
            return false;
        }
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Answers the first file dialog with path, as a user picking it would.
void ChooseWhenAsked(const QString& path) {
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, path] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QFileDialog*>(widget);
            if (dialog == nullptr || !dialog->isVisible()) {
                continue;
            }
            timer->stop();
            timer->deleteLater();
            const QFileInfo info(path);
            dialog->setDirectory(info.absolutePath());
            if (auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
                edit->setText(info.fileName());
            }
            QMetaObject::invokeMethod(dialog, "accept", Qt::DirectConnection);
            return;
        }
    });
    timer->start(20);
}

// The per cent of the image served, as the status bar's boot row says it; -1 before a boot.
int PercentShown(const CMainFrame& frame) {
    static const QRegularExpression percent(QStringLiteral("^Boot: .* (\\d+) %"));
    const QRegularExpressionMatch match = percent.match(frame.StatusPanes()->BootLabel()->text());
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

// The STB simulator on a pseudo-terminal, and what it has said so far.
class CSimulatedStb {
public:
    // Starts it and waits until it names its pseudo-terminal; false (and
    // said) when it does not.
    bool Start(const QString& sim, const QStringList& args) {
        m_process.start(sim, args);
        return WaitFor([&] { return Heard("stbsim: pty "); }, 10000) ||
               Fail("the simulator did not start");
    }

    // Takes in what it said since; true when it has said line.
    bool Heard(const char* line) {
        m_said += QString::fromLocal8Bit(m_process.readAllStandardOutput());
        return m_said.contains(QLatin1String(line));
    }

    const QString& Said() const { return m_said; }

    void Stop() {
        m_process.kill();
        m_process.waitForFinished(5000);
    }

private:
    QProcess m_process;
    QString m_said;
};

// Ends a picture's run: the simulator stops and the window closes; when the
// STBs did not finish, what the simulator said goes to stderr with why.
bool Finish(CSimulatedStb& stb, CMainFrame* frame, bool finished, const char* unfinished,
            bool saved) {
    stb.Stop();
    frame->close();
    if (!finished) {
        std::fprintf(stderr, "%s", stb.Said().toLocal8Bit().constData());
        return Fail(unfinished);
    }
    return saved || Fail("cannot write the picture");
}

bool Run(const QTemporaryDir& work, const QString& sim, const QString& out, bool during) {
    const QString config = work.filePath(QStringLiteral("config"));
    QDir::setCurrent(work.path()); // the capture file goes there
    const QString image = work.filePath(QStringLiteral("demo.sdl"));
    // A boot long enough (frames sent in two pieces) to be caught half way.
    const QString blocks = during ? QStringLiteral("40") : QStringLiteral("5");
    if (QProcess::execute(sim, {"--make-image", image, "--blocks", blocks, "--short-fields"}) !=
        0) {
        return Fail("the simulator could not make an image");
    }

    QStringList args{"--pty",     "--wait-open",
                     "--link",    config + QStringLiteral("/dvkova/com1"),
                     "--expect",  image,
                     "--linger",  "10",
                     "--console", "DVKova demo STB\\r\\nBoot loader 1.0, waiting for the PC\\r\\n"};
    if (during) {
        args << QStringLiteral("--split");
    }
    CSimulatedStb stb;
    if (!stb.Start(sim, args)) {
        return false;
    }

    ChooseWhenAsked(image);
    CTerminalApp app;
    app.InitInstance();
    CMainFrame* frame = app.MainFrame();
    bool saved = false;
    if (during && WaitFor([&] { return PercentShown(*frame) >= 33; }, 60000)) {
        saved = frame->grab().save(out, "PNG");
    }
    const bool intact = WaitFor([&] { return stb.Heard("stbsim: image intact"); }, 60000);
    WaitFor([] { return false; }, 300); // the last repaints
    if (!during) {
        saved = intact && frame->grab().save(out, "PNG");
    }
    return Finish(stb, frame, intact, "the simulated boot did not finish", saved);
}

// Three STBs in serial-number mode (a list chosen at the first one's
// request) or in erase mode, photographed after the last.
bool RunSerial(const QTemporaryDir& work, const QString& sim, const QString& out, bool erase) {
    const QString config = work.filePath(QStringLiteral("config"));
    QDir::setCurrent(work.path());
    const QString list = work.filePath(QStringLiteral("station.ser"));
    if (!erase && QProcess::execute(sim, {"--make-list", list, "--records", "500"}) != 0) {
        return Fail("the simulator could not make a list");
    }
    CTerminalApp app;
    app.InitInstance();
    CMainFrame* frame = app.MainFrame();
    frame->Action(erase ? res::ID_SETTING_ERASE_KEY : res::ID_SETTING_DOWNLOAD_SERIAL_NO)
        ->trigger();

    QStringList args{"--pty",    "--wait-open",
                     "--link",   config + QStringLiteral("/dvkova/com1"),
                     "--mode",   erase ? "erase" : "serial",
                     "--count",  "3",
                     "--linger", "10"};
    if (!erase) {
        args << QStringLiteral("--expect") << list;
    }
    CSimulatedStb stb;
    if (!stb.Start(sim, args)) {
        return false;
    }
    if (!erase) {
        ChooseWhenAsked(list);
    }
    // COM1 may have opened the machine's own ttyS0 at the start: Disconnect
    // first, then Connect takes the link to the simulator.
    QAction* connect = frame->Action(res::ID_SETTING_CONNECT);
    if (frame->m_line.Connected()) {
        connect->trigger();
    }
    connect->trigger();
    // The third STB served, before the simulator hangs up.
    const QString served = erase ? QStringLiteral("stbsim: erase data") : QStringLiteral(" crc ok");
    const bool done = WaitFor(
        [&] {
            stb.Heard("");
            return stb.Said().count(served) >= 3;
        },
        60000);
    WaitFor([] { return false; }, 300); // the last repaints
    const bool saved = done && frame->grab().save(out, "PNG");
    return Finish(stb, frame, done, "the simulated STBs did not finish", saved);
}

} // namespace

int main(int argc, char* argv[]) {
    QString sim;
    QString out;
    bool during = true;
    QString at;
    for (int i = 1; i + 1 < argc; i += 2) {
        const QString option = QString::fromLocal8Bit(argv[i]);
        if (option == QLatin1String("--sim")) {
            sim = QFileInfo(QString::fromLocal8Bit(argv[i + 1])).absoluteFilePath();
        } else if (option == QLatin1String("--out")) {
            out = QFileInfo(QString::fromLocal8Bit(argv[i + 1])).absoluteFilePath();
        } else if (option == QLatin1String("--at")) {
            at = QString::fromLocal8Bit(argv[i + 1]);
            during = at != QLatin1String("after");
        }
    }
    if (sim.isEmpty() || out.isEmpty()) {
        std::fprintf(stderr, "usage: dvkova-screenshot --sim PATH --out FILE.png "
                             "[--at during|after|serial|erase]\n");
        return 2;
    }
    // The temporary settings directory outlives the application, which may
    // write the file dialog's state there as it ends.
    QTemporaryDir work(QDir::tempPath() + QStringLiteral("/dvkova-screenshot-XXXXXX"));
    if (!work.isValid()) {
        Fail("cannot make a temporary directory");
        return 1;
    }
    const QString config = work.filePath(QStringLiteral("config"));
    QDir().mkpath(config + QStringLiteral("/dvkova"));
    qputenv("XDG_CONFIG_HOME", config.toLocal8Bit());
    // The serial-number ledger of the pictures' STBs is theirs alone.
    qputenv("XDG_DATA_HOME", work.filePath(QStringLiteral("data")).toLocal8Bit());
    int qtArgc = 1;
    QApplication application(qtArgc, argv);
    if (at == QLatin1String("serial") || at == QLatin1String("erase")) {
        return RunSerial(work, sim, out, at == QLatin1String("erase")) ? 0 : 1;
    }
    return Run(work, sim, out, during) ? 0 : 1;
}
