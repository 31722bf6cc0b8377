#pragma once
// The status bar's panes, one row each, so the state reads at a glance:
//   the connection, the mode and its file
//     ("COM1 /dev/ttyUSB0, 115200 bit/s, 8N1 | download mode: boot.sdl"),
//   the image served last (name, size, segments, short SHA-256),
//   the boot's progress,
//   the message pane: "Ready", or why something failed and what to do next.
//
// The engine tells its rows which image a start frame got, how the boot goes
// and when the port opens, closes or goes (ILinkEvents, on the worker). What
// the image and boot rows say, and when they are drawn, the model decides
// (model/BootRows.h); here a request is posted to the user interface thread
// and a single-shot timer runs only while a change is held back.

#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QWidget>

#include "link/api/LinkEvents.h"
#include "model/BootRows.h"
#include "res/FitLabel.h"

class CStatusPanes : public QWidget {
    Q_OBJECT

public:
    explicit CStatusPanes(QWidget* parent = nullptr);

    // The engine's listener for the image and boot rows: the model's rows
    // themselves (no call per text run), which hand the progress what it counts.
    ILinkEvents& Listener() { return m_rows; }
    CBootProgress& Progress() { return m_rows.Progress(); }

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

private:
    void TakeRepaintRequest(bool heldBackEnded);

    CFitLabel* m_state = nullptr;
    CFitLabel* m_image = nullptr;
    CFitLabel* m_boot = nullptr;
    CFitLabel* m_message = nullptr;
    QHBoxLayout* m_indicatorRow = nullptr;
    CBootRows m_rows;  // what the image and boot rows say, and when they are drawn
    QTimer m_heldBack; // single shot, armed only while a change waits
};
