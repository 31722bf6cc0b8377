#include "TerminalView.h"

#include <QApplication>
#include <QEvent>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGlyphRun>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QScrollBar>

#include <algorithm>
#include <cstring>

namespace {

// Windows-1252 from 0x80 to 0xFF; 0 marks the five bytes the code page leaves undefined.
constexpr char16_t kCp1252High[128] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, // 80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,      // 88
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178, // 98
    0x00A0, 0x00A1, 0x00A2, 0x00A3, 0x00A4, 0x00A5, 0x00A6, 0x00A7, // A0
    0x00A8, 0x00A9, 0x00AA, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF, // A8
    0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00B4, 0x00B5, 0x00B6, 0x00B7, // B0
    0x00B8, 0x00B9, 0x00BA, 0x00BB, 0x00BC, 0x00BD, 0x00BE, 0x00BF, // B8
    0x00C0, 0x00C1, 0x00C2, 0x00C3, 0x00C4, 0x00C5, 0x00C6, 0x00C7, // C0
    0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF, // C8
    0x00D0, 0x00D1, 0x00D2, 0x00D3, 0x00D4, 0x00D5, 0x00D6, 0x00D7, // D0
    0x00D8, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x00DD, 0x00DE, 0x00DF, // D8
    0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5, 0x00E6, 0x00E7, // E0
    0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF, // E8
    0x00F0, 0x00F1, 0x00F2, 0x00F3, 0x00F4, 0x00F5, 0x00F6, 0x00F7, // F0
    0x00F8, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x00FD, 0x00FE, 0x00FF, // F8
};

constexpr char32_t kControlPictures = 0x2400; // U+2400 + byte for 0x00-0x1F
constexpr char32_t kDeletePicture = 0x2421;
constexpr char32_t kReplacement = 0xFFFD;
constexpr char32_t kMiddleDot = 0x00B7;

// The platform's fixed-width font; DejaVu Sans Mono when the platform offers
// none that really is fixed pitch.
QFont TerminalFont() {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    if (!QFontInfo(font).fixedPitch()) {
        font = QFont(QStringLiteral("DejaVu Sans Mono"));
        font.setStyleHint(QFont::TypeWriter);
    }
    return font;
}

bool IsControl(uint8_t byte) {
    return byte < 0x20 || byte == 0x7F;
}

} // namespace

CTerminalView::CTerminalView(CTerminalModel& model, QWidget* parent)
    : QFrame(parent), m_model(model) {
    std::memset(m_grid, ' ', sizeof m_grid);
    std::memset(m_painted, ' ', sizeof m_painted);
    setFrameStyle(QFrame::WinPanel | QFrame::Sunken);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    setFont(TerminalFont());
    UpdateMetrics();

    m_scrollBar = new QScrollBar(Qt::Vertical, this);
    m_scrollBar->setFocusPolicy(Qt::NoFocus); // the keys stay with the view
    // It draws all of its own pixels: a change of its range, at every scroll,
    // must not repaint the view under it.
    m_scrollBar->setAttribute(Qt::WA_OpaquePaintEvent);
    m_scrollBar->setAutoFillBackground(true);
    m_scrollBar->setRange(0, 0);
    connect(m_scrollBar, &QScrollBar::valueChanged, this, &CTerminalView::OnScrollBarMoved);

    m_repaintTimer.setSingleShot(true);
    connect(&m_repaintTimer, &QTimer::timeout, this, &CTerminalView::TakeModelChanges);
    m_barTimer.setSingleShot(true);
    connect(&m_barTimer, &QTimer::timeout, this, &CTerminalView::UpdateScrollBar);

    // The start screen: 2000 spaces through the emulation, leaving the cursor
    // at the bottom left, so the first text appears on the bottom row.
    m_model.WriteStartScreen();
    TakeModelChanges();

    // Both handlers run on the writing thread: they only post to this thread.
    m_model.SetUpdateHandler([this] {
        QMetaObject::invokeMethod(this, &CTerminalView::OnModelChanged, Qt::QueuedConnection);
    });
    m_model.SetBellHandler([this] {
        if (!m_beepPending.exchange(true)) {
            QMetaObject::invokeMethod(this, &CTerminalView::OnBell, Qt::QueuedConnection);
        }
    });
}

CTerminalView::~CTerminalView() {
    m_model.SetUpdateHandler({});
    m_model.SetBellHandler({});
}

char32_t CTerminalView::CodePoint(uint8_t byte) {
    if (byte < 0x20) {
        return kControlPictures + byte;
    }
    if (byte == 0x7F) {
        return kDeletePicture;
    }
    if (byte < 0x80) {
        return byte;
    }
    const char16_t mapped = kCp1252High[byte - 0x80];
    return mapped != 0 ? char32_t{mapped} : kReplacement;
}

char CTerminalView::CellByte(int row, int col) const {
    if (row < 0 || row >= kRows || col < 0 || col >= kCols) {
        return 0;
    }
    return m_grid[row][col];
}

QRect CTerminalView::CellRect(int row, int col) const {
    const QPoint origin = contentsRect().topLeft();
    return QRect(origin.x() + col * m_cellWidth, origin.y() + row * m_cellHeight, m_cellWidth,
                 m_cellHeight);
}

QRect CTerminalView::GridRect() const {
    return QRect(contentsRect().topLeft(), QSize(kCols * m_cellWidth, kRows * m_cellHeight));
}

QSize CTerminalView::sizeHint() const {
    const QMargins margins = contentsMargins();
    const int bar = m_scrollBar != nullptr ? m_scrollBar->sizeHint().width() : 0;
    return QSize(kCols * m_cellWidth + bar + margins.left() + margins.right(),
                 kRows * m_cellHeight + margins.top() + margins.bottom());
}

// The scroll bar stands at the right edge, the grid keeps its top left corner.
void CTerminalView::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    const QRect area = contentsRect();
    const int width = m_scrollBar->sizeHint().width();
    m_scrollBar->setGeometry(area.right() + 1 - width, area.top(), width, area.height());
}

void CTerminalView::changeEvent(QEvent* event) {
    QFrame::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        UpdateMetrics();
    } else if (event->type() == QEvent::PaletteChange) {
        RenderGlyphs();
    }
}

// Cell size from the font: the advance of one character by the line spacing.
// Each byte gets the glyph of its character, or a stand-in the font has.
void CTerminalView::UpdateMetrics() {
    const QFontMetrics metrics(font());
    m_cellWidth = std::max(1, metrics.horizontalAdvance(QLatin1Char('M')));
    m_cellHeight = std::max(1, metrics.lineSpacing());
    m_baseline = metrics.leading() / 2 + metrics.ascent();
    m_rawFont = QRawFont::fromFont(font());

    for (int b = 0; b < 256; ++b) {
        const auto byte = static_cast<uint8_t>(b);
        char32_t cp = CodePoint(byte);
        if (m_rawFont.isValid() && !m_rawFont.supportsCharacter(cp)) {
            cp = IsControl(byte) && m_rawFont.supportsCharacter(kMiddleDot) ? kMiddleDot : U'?';
        }
        m_drawn[b] = cp;
        m_glyph[b] = 0;
        if (m_rawFont.isValid()) {
            const QList<quint32> glyphs =
                m_rawFont.glyphIndexesForString(QString::fromUcs4(&cp, 1));
            m_glyph[b] = glyphs.isEmpty() ? 0 : glyphs.first();
        }
    }
    RenderGlyphs();
    updateGeometry();
}

// The 256 pictures, each clipped to its cell, then the whole grid from them.
void CTerminalView::RenderGlyphs() {
    m_glyphs = QImage(256 * m_cellWidth, m_cellHeight, QImage::Format_RGB32);
    m_glyphs.fill(palette().color(QPalette::Base));
    {
        QPainter painter(&m_glyphs);
        painter.setPen(palette().color(QPalette::Text));
        painter.setFont(font());
        for (int b = 0; b < 256; ++b) {
            const QRect cell(b * m_cellWidth, 0, m_cellWidth, m_cellHeight);
            painter.setClipRect(cell);
            if (!m_rawFont.isValid()) {
                painter.drawText(cell, Qt::AlignCenter, QString::fromUcs4(&m_drawn[b], 1));
                continue;
            }
            const quint32 glyph = m_glyph[b];
            const QPointF at(cell.left(), m_baseline);
            QGlyphRun run;
            run.setRawFont(m_rawFont);
            run.setRawData(&glyph, &at, 1);
            painter.drawGlyphRun(QPointF(0, 0), run);
        }
    }
    m_image = QImage(kCols * m_cellWidth, kRows * m_cellHeight, QImage::Format_RGB32);
    for (int row = 0; row < kRows; ++row) {
        for (int col = 0; col < kCols; ++col) {
            DrawCell(row, col, static_cast<uint8_t>(m_grid[row][col]));
        }
    }
    std::memcpy(m_painted, m_grid, sizeof m_grid);
    if (m_scrollOffset > 0) {
        RenderBack();
    }
    update();
}

void CTerminalView::DrawCell(int row, int col, uint8_t byte) {
    DrawCell(m_image, row, col, byte);
}

void CTerminalView::DrawCell(QImage& image, int row, int col, uint8_t byte) const {
    const qsizetype span = static_cast<qsizetype>(m_cellWidth) * 4; // 32-bit pixels
    const qsizetype imageLine = image.bytesPerLine();
    const qsizetype glyphLine = m_glyphs.bytesPerLine();
    uchar* to = image.bits() + static_cast<qsizetype>(row) * m_cellHeight * imageLine + col * span;
    const uchar* from = m_glyphs.constBits() + byte * span;
    for (int y = 0; y < m_cellHeight; ++y) {
        std::memcpy(to + y * imageLine, from + y * glyphLine, static_cast<size_t>(span));
    }
}

void CTerminalView::OnModelChanged() {
    if (m_repaintTimer.isActive()) {
        return;
    }
    const qint64 since = m_sinceTake.isValid() ? m_sinceTake.elapsed() : m_repaintGap;
    m_repaintTimer.start(static_cast<int>(std::max<qint64>(0, m_repaintGap - since)));
}

// Copies the grid, moves the picture up when the text scrolled, then redraws
// and repaints the cells that still differ: one rectangle per row spanning them.
void CTerminalView::TakeModelChanges() {
    m_sinceTake.start();
    const TerminalChanges changes = m_model.TakeChanges(
        m_grid, &m_cursorRow, &m_cursorCol, CTerminalModel::AfterTake::ComeBackWhileChanging);
    if (!changes.Any()) {
        return; // the model calls OnModelChanged at the next change
    }
    const int64_t scrolledLines = changes.screenTop - m_screenTop;
    m_screenTop = changes.screenTop;
    m_historyLines = static_cast<int>(
        std::min<int64_t>(m_screenTop - m_model.OldestLine(), CTerminalModel::kHistoryLines));
    if (m_scrollOffset > 0) {
        // New text: back to the live screen, which is then drawn whole.
        m_scrollOffset = 0;
        update();
        UpdateScrollBar();
    } else {
        FollowHistory();
    }
    const int scrolled = ScrolledRows();
    m_repaintGap = scrolledLines >= kRows ? kFloodRepaintMs
                   : scrolled > 0         ? kScrollRepaintMs
                                          : kMinRepaintMs;
    // The model stays quiet while text keeps coming: the view comes back.
    m_repaintTimer.start(m_repaintGap);
    QRegion region;
    if (scrolled > 0) {
        ScrollImage(scrolled);
        region = GridRect(); // every pixel of the grid moved
    }
    for (int row = 0; row < kRows; ++row) {
        int first = -1;
        int last = -1;
        for (int col = 0; col < kCols; ++col) {
            if (m_grid[row][col] != m_painted[row][col]) {
                DrawCell(row, col, static_cast<uint8_t>(m_grid[row][col]));
                m_painted[row][col] = m_grid[row][col];
                first = first < 0 ? col : first;
                last = col;
            }
        }
        if (first >= 0) {
            region += CellRect(row, first).united(CellRect(row, last));
        }
    }
    if (!region.isEmpty()) {
        update(region);
    }
}

// The shift under which most painted rows reappear in the new grid. The row
// that was being written at the last take usually differs (it has grown), so
// an exact match is not required; the cells that differ are drawn anyway.
int CTerminalView::ScrolledRows() const {
    int best = 0;
    int bestScore = -1;
    for (int shift = 0; shift < kRows; ++shift) {
        int score = 0;
        for (int row = 0; row + shift < kRows; ++row) {
            score += std::memcmp(m_grid[row], m_painted[row + shift], kCols) == 0 ? 1 : 0;
        }
        if (score > bestScore) {
            best = shift;
            bestScore = score;
        }
    }
    return best;
}

// The image's rows move up; the bottom rows keep their old pixels, and
// m_painted says so, so the comparison that follows redraws them.
void CTerminalView::ScrollImage(int rows) {
    const qsizetype rowBytes = m_image.bytesPerLine() * m_cellHeight;
    uchar* bits = m_image.bits();
    std::memmove(bits, bits + rows * rowBytes, static_cast<size_t>((kRows - rows) * rowBytes));
    std::memmove(m_painted[0], m_painted[rows], static_cast<size_t>((kRows - rows) * kCols));
}

void CTerminalView::OnBell() {
    m_beepPending.store(false);
    ++m_bellCount;
    QApplication::beep();
}

// Copies of the grid image where the event's area meets the grid, one band of
// cell rows at a time; plain background elsewhere (a window wider than the
// grid). Qt hands a copy of about a hundred scan lines or more to helper
// threads, which costs more in waking them than it saves here; a band of 64
// lines stays below that.
void CTerminalView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    const QRect area = event->rect();
    const QRect grid = GridRect();
    for (const QRect& rect : QRegion(area).subtracted(grid)) {
        painter.fillRect(rect, palette().color(QPalette::Base));
    }
    if (!contentsRect().contains(area)) {
        drawFrame(&painter);
    }
    const QRect dirty = grid.intersected(contentsRect()).intersected(area);
    if (dirty.isEmpty()) {
        return;
    }
    const QImage& shown = m_scrollOffset > 0 ? m_backImage : m_image;
    constexpr int bandHeight = 64;
    for (int top = dirty.top(); top <= dirty.bottom(); top += bandHeight) {
        const QRect band(dirty.left(), top, dirty.width(),
                         std::min(bandHeight, dirty.bottom() + 1 - top));
        painter.drawImage(band.topLeft(), shown, band.translated(-grid.topLeft()));
    }
    if (m_hasSelection) {
        painter.setClipRect(dirty);
        PaintSelection(painter);
    }
}
