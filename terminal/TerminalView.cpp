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
    setFrameStyle(QFrame::WinPanel | QFrame::Sunken);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    setFont(TerminalFont());
    UpdateMetrics();

    m_repaintTimer.setSingleShot(true);
    connect(&m_repaintTimer, &QTimer::timeout, this, &CTerminalView::TakeModelChanges);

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

QSize CTerminalView::sizeHint() const {
    const QMargins margins = contentsMargins();
    return QSize(kCols * m_cellWidth + margins.left() + margins.right(),
                 kRows * m_cellHeight + margins.top() + margins.bottom());
}

void CTerminalView::changeEvent(QEvent* event) {
    QFrame::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        UpdateMetrics();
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
    updateGeometry();
    update();
}

void CTerminalView::OnModelChanged() {
    if (m_repaintTimer.isActive()) {
        return;
    }
    const qint64 since = m_sinceTake.isValid() ? m_sinceTake.elapsed() : kMinRepaintMs;
    m_repaintTimer.start(static_cast<int>(std::max<qint64>(0, kMinRepaintMs - since)));
}

// Copies the grid and repaints what changed: the whole grid after a scroll,
// otherwise one rectangle per row spanning that row's changed cells.
void CTerminalView::TakeModelChanges() {
    m_sinceTake.start();
    const TerminalChanges changes = m_model.TakeChanges(m_grid, &m_cursorRow, &m_cursorCol);
    if (changes.all) {
        update(QRect(contentsRect().topLeft(), QSize(kCols * m_cellWidth, kRows * m_cellHeight)));
        return;
    }
    QRegion region;
    for (int row = 0; row < kRows && changes.cells.any(); ++row) {
        int first = -1;
        int last = -1;
        for (int col = 0; col < kCols; ++col) {
            if (changes.cells.test(static_cast<size_t>(row * kCols + col))) {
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

void CTerminalView::OnBell() {
    m_beepPending.store(false);
    ++m_bellCount;
    QApplication::beep();
}

// Draws only the rows and columns the event's rectangle touches; the
// background outside the grid stays plain.
void CTerminalView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    const QRect area = event->rect();
    painter.fillRect(area, palette().color(QPalette::Base));
    drawFrame(&painter);

    const QRect content = contentsRect();
    const QRect grid(content.topLeft(), QSize(kCols * m_cellWidth, kRows * m_cellHeight));
    const QRect dirty = grid.intersected(content).intersected(area);
    if (dirty.isEmpty()) {
        return;
    }
    const int firstRow = (dirty.top() - grid.top()) / m_cellHeight;
    const int lastRow = std::min(kRows - 1, (dirty.bottom() - grid.top()) / m_cellHeight);
    const int firstCol = (dirty.left() - grid.left()) / m_cellWidth;
    const int lastCol = std::min(kCols - 1, (dirty.right() - grid.left()) / m_cellWidth);

    painter.setClipRect(content.intersected(area));
    painter.setPen(palette().color(QPalette::Text));
    painter.setFont(font());
    for (int row = firstRow; row <= lastRow; ++row) {
        DrawRow(painter, row, firstCol, lastCol);
    }
}

// One glyph run per row, each glyph placed at its cell's origin.
void CTerminalView::DrawRow(QPainter& painter, int row, int firstCol, int lastCol) {
    if (!m_rawFont.isValid()) {
        for (int col = firstCol; col <= lastCol; ++col) {
            const char32_t cp = m_drawn[static_cast<uint8_t>(m_grid[row][col])];
            painter.drawText(CellRect(row, col), Qt::AlignCenter, QString::fromUcs4(&cp, 1));
        }
        return;
    }
    m_runGlyphs.clear();
    m_runPositions.clear();
    const QRect first = CellRect(row, firstCol);
    for (int col = firstCol; col <= lastCol; ++col) {
        const auto byte = static_cast<uint8_t>(m_grid[row][col]);
        if (byte == ' ') {
            continue;
        }
        m_runGlyphs.push_back(m_glyph[byte]);
        m_runPositions.emplace_back(first.left() + (col - firstCol) * m_cellWidth,
                                    first.top() + m_baseline);
    }
    if (m_runGlyphs.empty()) {
        return;
    }
    QGlyphRun run;
    run.setRawFont(m_rawFont);
    run.setRawData(m_runGlyphs.data(), m_runPositions.data(), static_cast<int>(m_runGlyphs.size()));
    painter.drawGlyphRun(QPointF(0, 0), run);
}
