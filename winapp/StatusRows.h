#pragma once
// The status bar's four rows, each a comctl32 status bar so the state reads
// at a glance, as in the Linux window:
//   the connection, the mode and its file,
//   the image served last (name, size, segments, short SHA-256), or in
//     serial-number and erase mode what the last box got,
//   the boot's progress,
//   the message ("Ready", or what went wrong and what to do next), with the
//     CAP, NUM and SCRL indicators at its right end.
//
// The engine tells its rows which image a start frame got and how the boot
// goes (ILinkEvents, on the worker). What the image and boot rows say, and when
// they are drawn, the model decides (model/BootRows.h); here a request is
// posted to the window and a timer runs only while a change is held back.

#include <windows.h>

#include <string>

#include "link/api/LinkEvents.h"
#include "model/BootRows.h"

class CStatusRows {
public:
    static constexpr int kRowCount = 4;
    // The held-back repaint's timer, set on the notify window.
    static constexpr UINT_PTR kTimerId = 1;
    enum Row { kState = 0, kImage = 1, kBoot = 2, kMessage = 3 };

    // notify gets progressMessage (posted, any thread) when the boot row may change.
    void Create(HWND parent, int firstId, HWND notify, UINT progressMessage);
    // The height of all four rows.
    int Height() const;
    // Lays the rows out across the parent's width, from y down.
    void Layout(int y, int width);

    void SetState(const std::string& text) { SetRow(kState, text); }
    void SetMessage(const std::string& text) { SetRow(kMessage, text); }
    // What the image row shows instead of the image; empty: the image.
    void SetSerialRow(const std::string& text);
    void UpdateIndicators();
    // The window's thread, on progressMessage or the held-back timer.
    void TakeRepaintRequest();
    void OnTimer();
    // A row's text as the bar shows it.
    std::string RowText(int row) const;
    // The engine's listener for the image and boot rows: the model's rows
    // themselves.
    ILinkEvents& Listener() { return m_boot; }

private:
    void SetRow(int row, const std::string& text);
    void TakeRepaint(bool heldBackEnded);
    void Repaint();

    HWND m_rows[kRowCount] = {};
    HWND m_notify = nullptr;
    UINT m_progressMessage = 0;
    CBootRows m_boot; // what the image and boot rows say, and when they are drawn
    bool m_timerOn = false;
};
