#pragma once
// The 80x25 terminal painted with GDI from the terminal model, in a
// fixed-pitch font: each cell is placed at its column, so every column lines
// up whatever the font's widths. Bytes 0x80-0xFF are their Windows-1252
// characters, control bytes a middle dot.
//
// The worker writes the model; its update handler posts one message here,
// and the view takes the changes and repaints on the window's thread.
//
// Scroll-back: the mouse wheel, Shift+PgUp/PgDn (Shift+Home/End for the
// ends) and the scroll bar show older lines; text that arrives, or a key
// typed for the STB, returns to the live screen. A mouse selection is kept by
// line number; Ctrl+Shift+C, Ctrl+Insert, or Ctrl+C while text is selected
// copies it. Other keys go to the STB as bytes (Enter as CR, Backspace as BS,
// Ctrl+letter as its control byte) while sending is on.

#include <windows.h>

#include <functional>
#include <string>

#include "terminal/TerminalModel.h"

class CTermView {
public:
    using KeysFn = std::function<void(const std::string& bytes)>;

    explicit CTermView(CTerminalModel& model) : m_model(model) {}
    CTermView(const CTermView&) = delete;
    CTermView& operator=(const CTermView&) = delete;

    static bool Register(HINSTANCE instance);
    // Creates the child window; updateMessage is posted to notify (the main
    // window) when the model changed, which then calls TakeChanges.
    HWND Create(HWND parent, int id, HWND notify, UINT updateMessage);
    HWND Hwnd() const { return m_hwnd; }

    void SetKeysHandler(KeysFn handler) { m_onKeys = std::move(handler); }
    void SetKeysEnabled(bool on) { m_keysOn = on; }
    bool KeysEnabled() const { return m_keysOn; }

    // The client size that shows the whole grid with its scroll bar.
    SIZE GridSize() const;
    // Takes the model's changes and repaints; arriving text returns to the live screen.
    void TakeChanges();
    void CopySelection();

private:
    static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    LRESULT Handle(UINT msg, WPARAM wParam, LPARAM lParam);
    void MakeFont();
    void Paint();
    void PaintRow(HDC dc, int row, int64_t line);
    void ScrollTo(int64_t top);
    void ScrollBy(int64_t lines) { ScrollTo(m_top + lines); }
    void UpdateScrollBar();
    void OnScrollBar(WPARAM wParam);
    bool OnKeyDown(WPARAM key);
    void OnChar(wchar_t ch);
    TextPos PosAt(LPARAM lParam) const;
    bool Selected(int64_t line, int col) const;

    CTerminalModel& m_model;
    HWND m_hwnd = nullptr;
    HFONT m_font = nullptr;
    int m_cellWidth = 8;
    int m_cellHeight = 16;
    int64_t m_top = 0;    // the line shown in the top row
    bool m_live = true;   // the view follows the screen
    bool m_keysOn = true; // typed keys go to the STB
    bool m_selecting = false;
    bool m_hasSelection = false;
    bool m_swallowChar = false; // the key was a copy: its WM_CHAR is not for the STB
    TextPos m_anchor;
    TextPos m_end;
    KeysFn m_onKeys;
};
