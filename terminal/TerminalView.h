#pragma once
// The widget that shows the 80x25 terminal grid (CTerminalModel).
//
// The model is written on the worker thread; the view never touches it there.
// The model's update handler posts one queued call to the view, which waits
// until at least kMinRepaintMs have passed since its last take, copies the
// grid out with TakeChanges and repaints only what changed. While text keeps
// coming the view comes back by its own timer and the model posts nothing.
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
// Scroll-back: the mouse wheel, Shift+PgUp/PgDn (Shift+Home/End for the ends)
// and the scroll bar show older lines from the model's history; text that
// arrives, or a key typed for the STB, returns the view to the live screen.
// A selection made with the mouse is kept by line number, so it stays on its
// text while lines scroll; Ctrl+Shift+C (or Ctrl+C while a selection exists,
// or the context menu) copies it.
//
// Keys typed in the view go out as KeysTyped bytes (printable characters,
// Enter as CR, Backspace as BS, Ctrl+letter as its control byte, Ctrl+C as
// 0x03) unless SetKeysEnabled(false); the view never sees the port.
//
// The view does not own the model. Whoever writes to the model must stop
// before the view is destroyed (the main frame joins its worker first).

#include <QByteArray>
#include <QElapsedTimer>
#include <QFrame>
#include <QImage>
#include <QRawFont>
#include <QTimer>

#include <atomic>
#include <cstdint>

#include "terminal/TerminalModel.h"

class QScrollBar;

class CTerminalView : public QFrame {
    Q_OBJECT

public:
    static constexpr int kRows = CTerminalModel::kRows;
    static constexpr int kCols = CTerminalModel::kCols;
    // At most 30 repaints a second; 10 while the text scrolls: each of those
    // repaints the whole grid, and text that scrolls by is not read line by
    // line anyway; 5 while a whole screen or more scrolls by between two
    // repaints (a flood), when every repaint shows a screen never seen.
    static constexpr int kMinRepaintMs = 33;
    static constexpr int kScrollRepaintMs = 100;
    static constexpr int kFloodRepaintMs = 200;
    // The scroll bar follows a growing history at most once a second.
    static constexpr int kLiveBarMs = 1000;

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
    // The least time from the last take of the model to the next repaint.
    int RepaintGapMs() const { return m_repaintGap; }
    // Bells heard so far (a burst that arrives before the first beep has run beeps once).
    int BellCount() const { return m_bellCount; }

    // The bytes a key press stands for on the STB's console; empty for a key
    // that sends nothing (arrows, function keys, a character with no byte).
    static QByteArray KeyBytes(int key, Qt::KeyboardModifiers modifiers, const QString& text);

    void SetKeysEnabled(bool enabled) { m_keysEnabled = enabled; }
    bool KeysEnabled() const { return m_keysEnabled; }

    // Lines back from the live screen (0: live), at most the history held.
    int ScrollOffset() const { return m_scrollOffset; }
    void ScrollBy(int lines); // positive: back into the history
    void ScrollToLive() { ScrollBy(-m_scrollOffset); }
    QScrollBar* ScrollBar() const { return m_scrollBar; }
    // The line number shown on a row of the view (see CTerminalModel).
    int64_t LineAtRow(int row) const { return m_screenTop - m_scrollOffset + row; }

    bool HasSelection() const { return m_hasSelection; }
    QString SelectedText() const;
    void ClearSelection();
    // Puts the selected text on the clipboard; nothing without a selection.
    void CopySelection();

signals:
    void KeysTyped(const QByteArray& bytes);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool focusNextPrevChild(bool next) override; // Tab is a key for the STB

private:
    void UpdateMetrics();
    void RenderGlyphs();
    void OnModelChanged();
    void TakeModelChanges();
    void OnBell();
    // The rows the taken grid shows moved up from the painted one (0: none).
    int ScrolledRows() const;
    void ScrollImage(int rows);
    // Copies the byte's picture into a grid image (the live one by default).
    void DrawCell(int row, int col, uint8_t byte);
    void DrawCell(QImage& image, int row, int col, uint8_t byte) const;
    QRect GridRect() const;
    // Draws the history lines the view is scrolled to into m_backImage.
    void RenderBack();
    void UpdateScrollBar();
    void FollowHistory(); // the live screen scrolled: the bar's range, paced
    void OnScrollBarMoved(int value);
    void PaintSelection(QPainter& painter) const;
    // The cell under a point of the widget, as a line number and a column.
    TextPos PosAt(const QPoint& point) const;
    // Ctrl+C with a selection, Ctrl+Shift+C, Ctrl+Insert, and the scroll keys.
    bool HandleViewKey(QKeyEvent* event);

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
    QImage m_glyphs;    // 256 cells side by side, byte b at x = b * cell width
    QImage m_image;     // the whole grid as shown
    QImage m_backImage; // the history lines shown while scrolled back

    QScrollBar* m_scrollBar = nullptr;
    bool m_movingScrollBar = false; // the view sets it: no echo back
    int m_scrollOffset = 0;
    int m_historyLines = 0;  // held in the model at the last take
    int64_t m_screenTop = 0; // the line number of the live screen's row 0
    bool m_keysEnabled = true;
    bool m_hasSelection = false;
    bool m_selecting = false; // the left button is down
    TextPos m_selectFrom;     // where the drag began
    TextPos m_selectTo;

    QTimer m_repaintTimer;
    QTimer m_barTimer; // brings a lagging scroll bar up to date
    QElapsedTimer m_sinceBar;
    QElapsedTimer m_sinceTake;
    int m_repaintGap = kMinRepaintMs; // from the last take to the next, at least
    std::atomic<bool> m_beepPending{false};
    int m_bellCount = 0;
};
