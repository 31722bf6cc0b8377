#pragma once
// The status bar's panes, one row each, so the state reads at a glance:
//   the connection, the mode and its file
//     ("COM1 /dev/ttyUSB0, 115200 bit/s, 8N1 | download mode: boot.sdl"),
//   the image served last (name, size, segments, short SHA-256),
//   the boot's progress,
//   the message pane: "Ready", or why something failed and what to do next.
//
// The engine tells it which image a start frame got and when the port opens,
// closes or goes (ILinkEvents, on the worker); the progress is counted by a
// CBootProgress beside it. A change from the worker is posted to the user
// interface thread, and the boot row is repainted at most a few times a
// second: a single-shot timer runs only while a change is held back, so a
// quiet line costs no wake-ups.

#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <mutex>

#include "link/BootProgress.h"
#include "link/LinkEvents.h"
#include "res/FitLabel.h"

class CStatusPanes : public QWidget, public ILinkEvents {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kRepaintInterval{250};

    explicit CStatusPanes(QWidget* parent = nullptr);

    // The engine's listener is this pane alone (one more call per event, none
    // more per text run); it hands the progress what it counts.
    CBootProgress& Progress() { return m_progress; }

    // Each row shows its whole text when it fits (wrapped to its lines), else
    // a shortened one with the whole on the tool tip (res/FitLabel.h).
    CFitLabel* StateLabel() const { return m_state; }
    CFitLabel* ImageLabel() const { return m_image; }
    CFitLabel* BootLabel() const { return m_boot; }
    CFitLabel* MessageLabel() const { return m_message; }
    // Puts a small pane (a lock indicator) at the right end of the boot row.
    void AddIndicator(QWidget* pane);

    // User interface thread.
    void SetState(const QString& text);
    // What the image row shows instead of the image while serial numbers or
    // erases are given; empty: the image.
    void SetSerialRow(const QString& text);
    // Whether a change waits for the repaint interval to pass (its timer runs).
    bool RepaintHeldBack() const { return m_heldBack.isActive(); }
    // Draws the image and boot rows from what was told so far.
    void Repaint();

    void OnFrame(LinkMode mode, const FrameEvent& event, const uint8_t* bytes) override {
        m_progress.OnFrame(mode, event, bytes);
    }
    void OnRecovery() override { m_progress.OnRecovery(); }
    void OnWrite(AnswerKind kind, const uint8_t* bytes, uint32_t length,
                 const WriteResult& result) override {
        m_progress.OnWrite(kind, bytes, length, result);
    }
    void OnImage(const ImageIdentity& image, bool changed) override;
    void OnPortEvent(PortEventKind kind, const std::string& detail) override;

private:
    // Any thread: asks for a repaint, now when urgent, else within the interval.
    void RequestRepaint(bool urgent);
    void TakeRepaintRequest();

    CFitLabel* m_state = nullptr;
    CFitLabel* m_image = nullptr;
    CFitLabel* m_boot = nullptr;
    CFitLabel* m_message = nullptr;
    QHBoxLayout* m_indicatorRow = nullptr;
    CBootProgress m_progress;

    std::mutex m_mutex; // guards the two fields below
    QString m_imageText;
    QString m_serialRow; // user interface thread only
    bool m_imageChanged = false;

    std::atomic<bool> m_posted{false}; // a repaint request waits in the event queue
    std::atomic<bool> m_urgent{false};
    QTimer m_heldBack; // single shot, armed only while a change waits for the gate
    CRepaintGate m_gate{kRepaintInterval};
};

// One line for the image: "boot.sdl, 123456 bytes, 42 segments, sha256 0123456789ab".
QString DescribeImageForStatus(const ImageIdentity& image);
