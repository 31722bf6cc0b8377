/*
 * Helpers for tests that drive a Qt interface: they wait while events keep running, answer a file
 * dialog, and turn a terminal grid or a label into text to compare. The fixture runs a test inside
 * its work directory and then restores the old one. A watchdog thread aborts the process if its
 * object outlives the time limit.
 */
#include "AppTestEnv.h"

#include <QDir>
#include <QFileInfo>
#include <QLineEdit>

#include <cstdio>
#include <cstdlib>

bool WaitFor(const std::function<bool()>& condition, int timeoutMs) {
    return QTest::qWaitFor(condition, timeoutMs);
}

bool WaitFor(ChildProcess& child, const std::function<bool()>& condition, int timeoutMs) {
    return WaitFor(
        [&] {
            // Taken on every poll before the condition, so a condition on the child's output
            // judges the latest of it.
            child.TakeOutput();
            return condition();
        },
        timeoutMs);
}

void ChooseFile(QFileDialog* dialog, const QString& path) {
    const QFileInfo info(path);
    dialog->setDirectory(info.absolutePath());
    if (auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
        edit->setText(info.fileName());
        // Invoked by name because accept is protected in QFileDialog; the direct call has finished
        // before the visibility check below.
        QMetaObject::invokeMethod(dialog, "accept", Qt::DirectConnection);
    }
    if (dialog->isVisible()) {
        ADD_FAILURE() << "the file dialog did not take " << path.toStdString();
        dialog->reject();
    }
}

Watchdog::Watchdog(int seconds, std::string what) {
    m_thread = std::thread([this, seconds, what = std::move(what)] {
        std::unique_lock lock(m_mutex);
        // The predicate also covers a finish set before this wait begins, and spurious wake-ups.
        if (!m_done.wait_for(lock, std::chrono::seconds(seconds), [this] { return m_finished; })) {
            std::fprintf(stderr, "watchdog: %s did not finish within %d s\n", what.c_str(),
                         seconds);
            std::abort();
        }
    });
}

Watchdog::~Watchdog() {
    {
        // The lock must be released before the join, since the waiting thread needs it to wake and
        // return.
        std::lock_guard lock(m_mutex);
        m_finished = true;
    }
    m_done.notify_all();
    m_thread.join();
}

void AppTest::SetUp() {
    m_oldCwd = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(WorkDir()));
}

void AppTest::TearDown() {
    QDir::setCurrent(m_oldCwd);
}

std::string ScreenText(const CTerminalModel& model) {
    std::string screen;
    for (int row = 0; row < CTerminalModel::kRows; ++row) {
        screen += model.Row(row) + "\n";
    }
    return screen;
}

// Empty means the label shows the whole text; otherwise the first failed check is described.
std::string CutOff(const QLabel* label, const QString& whole) {
    const std::string name = label->objectName().toStdString();
    // A zero-width space marks where a path may break; it shows nothing.
    const QString shown = QString(label->text()).remove(QChar(0x200B));
    if (shown != whole) {
        return name + " shows \"" + shown.toStdString() + "\" for \"" + whole.toStdString() + "\"";
    }
    const QRect box = label->contentsRect();
    // The huge height leaves wrapping limited by width alone, so the result is the height the text
    // really needs.
    const QRect needed = label->fontMetrics().boundingRect(
        QRect(0, 0, box.width(), 1 << 20), Qt::TextWordWrap | Qt::AlignLeft, label->text());
    if (needed.width() > box.width() || needed.height() > box.height()) {
        return name + " needs " + std::to_string(needed.width()) + "x" +
               std::to_string(needed.height()) + " and got " + std::to_string(box.width()) + "x" +
               std::to_string(box.height()) + " for \"" + whole.toStdString() + "\"";
    }
    const QWidget* window = label->window();
    const QRect inWindow(label->mapTo(window, QPoint(0, 0)), label->size());
    if (!window->rect().contains(inWindow)) {
        return name + " lies partly outside its window";
    }
    return {};
}
