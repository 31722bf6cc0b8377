#pragma once
// What every window test stands on: a temporary settings directory
// (XDG_CONFIG_HOME) and a temporary working directory (the capture file lands
// there), and helpers that wait for conditions (processing events) and act on
// modal dialogs from inside their event loops. COM1 can point at a PtyPair.
//
// Programs the tests run (the STB simulator) are started as ChildProcess, not
// QProcess: QProcess starts them with clone(CLONE_VM | CLONE_VFORK), which
// ThreadSanitizer's clone interceptor takes for a fork; it then breaks the
// starting thread's bookkeeping and every later lock of that thread goes
// unseen. posix_spawn does not pass through it.

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QString>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "support/ChildProcess.h"
#include "support/PtyPair.h"
#include "support/TempDir.h"
#include "support/TempSettingsDir.h"
#include "terminal/TerminalModel.h"

// Failure messages show Qt strings as text.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

// Waits (processing events) until condition holds; false after timeoutMs.
bool WaitFor(const std::function<bool()>& condition, int timeoutMs = 10000);
// The same, taking in the child's output meanwhile (condition may look at it).
bool WaitFor(ChildProcess& child, const std::function<bool()>& condition, int timeoutMs = 10000);

// Calls handle(dialog) once a visible top-level widget of type D shows, from
// whichever event loop runs at that moment (a modal dialog's own loop). The
// handler must end the dialog.
template <typename D> void WhenShown(std::function<void(D*)> handle) {
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, handle] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<D*>(widget);
            if (dialog != nullptr && dialog->isVisible()) {
                timer->stop();
                timer->deleteLater();
                handle(dialog);
                return;
            }
        }
    });
    timer->start();
}

// Chooses a file in the dialog as a user would: directory, typed name,
// accept. A dialog that does not take it fails the test and is rejected.
void ChooseFile(QFileDialog* dialog, const QString& path);

// Empty when label shows whole exactly as it is and the text, wrapped at
// the label's width, needs no more room than the label got inside its
// window; else what is cut off, in words.
std::string CutOff(const QLabel* label, const QString& whole);

// The 25 rows of the terminal, one line each.
std::string ScreenText(const CTerminalModel& model);

// Aborts the test program when a step hangs (a deadlocked join), with a message.
class Watchdog {
public:
    Watchdog(int seconds, std::string what);
    ~Watchdog();
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished = false;
    std::thread m_thread;
};

class AppTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // <temp>/dvkova, created.
    std::string SettingsDir() const { return m_settings.Path(); }
    // Makes <settings>/<name> a symbolic link to target ("com1" -> a device).
    void LinkComPort(const std::string& name, const std::string& target) const {
        m_settings.Link(name, target);
    }
    // Writes the settings file's 24 bytes from six indices in file order.
    void WriteSettings(const std::vector<int32_t>& fileOrder) const {
        m_settings.WriteComSettings(fileOrder);
    }
    // The settings file's bytes; empty when it does not exist.
    std::vector<uint8_t> ReadSettings() const { return m_settings.ReadComSettings(); }
    // The working directory of the test.
    QString WorkDir() const { return QString::fromStdString(m_work.Path()); }

private:
    TempSettingsDir m_settings;
    TempDir m_work{"dvkova-app"};
    QString m_oldCwd;
};
