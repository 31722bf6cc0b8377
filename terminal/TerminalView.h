#pragma once
// The widget that shows the 80x25 terminal grid (CTerminalModel).
//
// The model is written on the worker thread; the view never touches it there.
// The model's update handler posts one queued call to the view, which waits
// until at least kMinRepaintMs have passed since its last take, copies the
// grid out with TakeChanges and repaints only what changed.
//
// Each of the 256 byte values is drawn once, with the platform's fixed-width
// font, into a strip of cell-sized pictures. The grid is kept as an image
// built from those pictures: a changed cell is a copy of a few scan lines.
// When the text has scrolled since the last take, the image's rows move up in
// one memory move instead of every cell being drawn again; the rows that came
// in are drawn, and the whole grid is then repainted from the image once.
// Painting copies the image where the window needs it.
// Every column lines up by construction. Bytes 0x80-0xFF are shown as their
// Windows-1252 characters; control bytes stored in the grid are shown visibly.
//
// The view does not own the model. Whoever writes to the model must stop
// before the view is destroyed (the main frame joins its worker first).

#include <QElapsedTimer>
#include <QFrame>
#include <QImage>
#include <QRawFont>
#include <QTimer>

#include <atomic>
#include <cstdint>

#include "terminal/TerminalModel.h"

class CTerminalView : public QFrame {
    Q_OBJECT

public:
    static constexpr int kRows = CTerminalModel::kRows;
    static constexpr int kCols = CTerminalModel::kCols;
    // At most 30 repaints a second; 10 while the text scrolls: each of those
    // repaints the whole grid, and text that scrolls by is not read line by
    // line anyway.
    static constexpr int kMinRepaintMs = 33;
    static constexpr int kScrollRepaintMs = 100;

    // Writes the start screen into the model (the cursor ends at row 24,
    // column 0) and from then on follows it.
    explicit CTerminalView(CTerminalModel& model, QWidget* parent = nullptr);
    ~CTerminalView() override;
    CTerminalView(const CTerminalView&) = delete;
    CTerminalView& operator=(const CTerminalView&) = delete;

    int CellWidth() const { return m_cellWidth; }
    int CellHeight() const { return m_cellHeight; }
    // The pixels of one cell in widget coordinates.
    QRect CellRect(int row, int col) const;
    QSize sizeHint() const override;

    // The character a byte stands for: Windows-1252 above 0x7F, the Control
    // Pictures for control bytes, U+FFFD for the five undefined bytes.
    static char32_t CodePoint(uint8_t byte);
    // What the view actually draws for a byte with its font (a middle dot or
    // '?' where the font lacks the character).
    char32_t DrawnCodePoint(uint8_t byte) const { return m_drawn[byte]; }

    // The view's copy of the grid, as last taken from the model.
    char CellByte(int row, int col) const;
    // Bells heard so far (a burst that arrives before the first beep has run beeps once).
    int BellCount() const { return m_bellCount; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void UpdateMetrics();
    void RenderGlyphs();
    void OnModelChanged();
    void TakeModelChanges();
    void OnBell();
    // The rows the taken grid shows moved up from the painted one (0: none).
    int ScrolledRows() const;
    void ScrollImage(int rows);
    // Copies the byte's picture into the grid image.
    void DrawCell(int row, int col, uint8_t byte);
    QRect GridRect() const;

    CTerminalModel& m_model;
    char m_grid[kRows][kCols];    // as last taken from the model
    char m_painted[kRows][kCols]; // as m_image shows it
    int m_cursorCol = 0;
    int m_cursorRow = 0;
    int m_cellWidth = 0;
    int m_cellHeight = 0;
    int m_baseline = 0; // from the cell's top

    QRawFont m_rawFont;
    char32_t m_drawn[256] = {};
    quint32 m_glyph[256] = {};
    QImage m_glyphs; // 256 cells side by side, byte b at x = b * cell width
    QImage m_image;  // the whole grid as shown

    QTimer m_repaintTimer;
    QElapsedTimer m_sinceTake;
    bool m_lastTakeScrolled = false;
    std::atomic<bool> m_beepPending{false};
    int m_bellCount = 0;
};
