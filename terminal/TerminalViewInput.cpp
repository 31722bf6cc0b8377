// What the user does in the terminal view: scrolling back, selecting and
// copying, and typing keys for the STB.

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>

#include "TerminalView.h"

namespace {

constexpr int kWheelLines = 3;                        // per notch, as most terminals scroll
constexpr int kPageLines = CTerminalModel::kRows - 1; // a page keeps one line in sight

// The byte a character has on the STB's console: ASCII as it is, and the
// Windows-1252 byte the view shows for it; -1 when it has none.
int ByteOf(char32_t ch) {
    if (ch < 0x80) {
        return static_cast<int>(ch);
    }
    for (int b = 0x80; b < 0x100; ++b) {
        if (CTerminalView::CodePoint(static_cast<uint8_t>(b)) == ch && ch != 0xFFFD) {
            return b;
        }
    }
    return -1;
}

// The text of cells as the view shows them, line ends and tabs kept.
QString ShownText(const std::string& bytes) {
    QString text;
    for (const char c : bytes) {
        const auto byte = static_cast<uint8_t>(c);
        const char32_t cp = byte == '\n' || byte == '\t' ? byte : CTerminalView::CodePoint(byte);
        text += QString::fromUcs4(&cp, 1);
    }
    return text;
}

} // namespace

QByteArray CTerminalView::KeyBytes(int key, Qt::KeyboardModifiers modifiers, const QString& text) {
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return QByteArray("\r");
    case Qt::Key_Backspace:
        return QByteArray("\b");
    case Qt::Key_Tab:
        return QByteArray("\t");
    case Qt::Key_Escape:
        return QByteArray("\x1b");
    default:
        break;
    }
    // Ctrl with a letter is that letter's control byte (Ctrl+C: 0x03),
    // whatever text the platform gives for it. Ctrl with Alt is AltGr on
    // Windows: its character is in the text.
    const bool ctrlOnly = (modifiers & Qt::ControlModifier) && !(modifiers & Qt::AltModifier);
    if (ctrlOnly && key >= Qt::Key_A && key <= Qt::Key_Z) {
        return QByteArray(1, static_cast<char>(key - Qt::Key_A + 1));
    }
    QByteArray bytes;
    for (const char32_t ch : text.toUcs4()) {
        const int byte = ByteOf(ch);
        // Printable bytes only: control bytes come from the keys above.
        if (byte >= 0x20 && byte != 0x7F) {
            bytes.append(static_cast<char>(byte));
        }
    }
    return bytes;
}

void CTerminalView::keyPressEvent(QKeyEvent* event) {
    if (HandleViewKey(event)) {
        return;
    }
    const QByteArray bytes = KeyBytes(event->key(), event->modifiers(), event->text());
    if (!m_keysEnabled || bytes.isEmpty()) {
        QFrame::keyPressEvent(event);
        return;
    }
    ScrollToLive(); // the answer will come on the live screen
    emit KeysTyped(bytes);
}

bool CTerminalView::HandleViewKey(QKeyEvent* event) {
    const Qt::KeyboardModifiers mods = event->modifiers();
    const bool ctrl = mods & Qt::ControlModifier;
    const bool shift = mods & Qt::ShiftModifier;
    if ((ctrl && shift && event->key() == Qt::Key_C) || (ctrl && event->key() == Qt::Key_Insert)) {
        CopySelection();
        return true;
    }
    if (ctrl && !shift && event->key() == Qt::Key_C && m_hasSelection) {
        // With text selected, Ctrl+C copies, as in a Windows console; without
        // a selection it is 0x03 for the STB.
        CopySelection();
        ClearSelection();
        return true;
    }
    if (!shift || ctrl) {
        return false;
    }
    switch (event->key()) {
    case Qt::Key_PageUp:
        ScrollBy(kPageLines);
        return true;
    case Qt::Key_PageDown:
        ScrollBy(-kPageLines);
        return true;
    case Qt::Key_Home:
        ScrollBy(m_historyLines);
        return true;
    case Qt::Key_End:
        ScrollToLive();
        return true;
    default:
        return false;
    }
}

bool CTerminalView::focusNextPrevChild(bool /*next*/) {
    return false;
}

void CTerminalView::wheelEvent(QWheelEvent* event) {
    const int notches = event->angleDelta().y() / 120;
    if (notches != 0) {
        ScrollBy(notches * kWheelLines);
    }
    event->accept();
}

void CTerminalView::ScrollBy(int lines) {
    const int offset = std::clamp(m_scrollOffset + lines, 0, m_historyLines);
    if (offset == m_scrollOffset) {
        return;
    }
    m_scrollOffset = offset;
    if (m_scrollOffset > 0) {
        RenderBack();
    }
    UpdateScrollBar();
    update(GridRect());
}

// The bar's top is the oldest line held, its bottom the live screen.
void CTerminalView::UpdateScrollBar() {
    m_barTimer.stop();
    m_sinceBar.start();
    m_movingScrollBar = true;
    m_scrollBar->setRange(0, m_historyLines);
    m_scrollBar->setPageStep(kRows);
    m_scrollBar->setValue(m_historyLines - m_scrollOffset);
    m_movingScrollBar = false;
}

// While the live screen scrolls the bar's range is brought up to date at
// most once every kLiveBarMs: each change of it repaints the whole bar, and
// during a flood those repaints (the style hands its fills to Qt's thread
// pool) cost as much as the text itself. A range that lags shows nothing
// wrong: at the live screen the handle sits at the bottom whatever the range.
void CTerminalView::FollowHistory() {
    if (m_scrollBar->maximum() == m_historyLines || m_barTimer.isActive()) {
        return;
    }
    const qint64 since = m_sinceBar.isValid() ? m_sinceBar.elapsed() : kLiveBarMs;
    if (since >= kLiveBarMs) {
        UpdateScrollBar();
    } else {
        m_barTimer.start(static_cast<int>(kLiveBarMs - since));
    }
}

// The bar's bottom is the live screen and its top the oldest line even while
// its range lags the history; the move brings the range up to date.
void CTerminalView::OnScrollBarMoved(int value) {
    if (!m_movingScrollBar) {
        const int offset = value <= 0 ? m_historyLines : m_scrollBar->maximum() - value;
        ScrollBy(offset - m_scrollOffset);
    }
}

void CTerminalView::RenderBack() {
    if (m_backImage.size() != m_image.size()) {
        m_backImage = QImage(m_image.size(), QImage::Format_RGB32);
    }
    for (int row = 0; row < kRows; ++row) {
        std::string line = m_model.Line(LineAtRow(row));
        line.resize(kCols, ' '); // a line pushed out meanwhile shows blank
        for (int col = 0; col < kCols; ++col) {
            DrawCell(m_backImage, row, col, static_cast<uint8_t>(line[static_cast<size_t>(col)]));
        }
    }
}

TextPos CTerminalView::PosAt(const QPoint& point) const {
    const QPoint origin = contentsRect().topLeft();
    const int col = std::clamp((point.x() - origin.x()) / m_cellWidth, 0, kCols - 1);
    const int row = std::clamp((point.y() - origin.y()) / m_cellHeight, 0, kRows - 1);
    return TextPos{LineAtRow(row), col};
}

void CTerminalView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QFrame::mousePressEvent(event);
        return;
    }
    setFocus(Qt::MouseFocusReason);
    // A click without a drag clears the selection.
    if (m_hasSelection) {
        ClearSelection();
    }
    m_selecting = true;
    m_selectFrom = m_selectTo = PosAt(event->position().toPoint());
}

void CTerminalView::mouseMoveEvent(QMouseEvent* event) {
    if (!m_selecting) {
        return;
    }
    const QPoint at = event->position().toPoint();
    // Dragging past the top or bottom edge scrolls the text under the mouse.
    if (at.y() < contentsRect().top()) {
        ScrollBy(1);
    } else if (at.y() >= GridRect().bottom()) {
        ScrollBy(-1);
    }
    const TextPos pos = PosAt(at);
    if (pos == m_selectFrom && !m_hasSelection) {
        return;
    }
    m_selectTo = pos;
    m_hasSelection = true;
    update(GridRect());
}

void CTerminalView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !m_selecting) {
        QFrame::mouseReleaseEvent(event);
        return;
    }
    m_selecting = false;
    // Where the platform has a selection clipboard (X11), it holds the text
    // at once, ready for a middle click elsewhere.
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (m_hasSelection && clipboard->supportsSelection()) {
        clipboard->setText(SelectedText(), QClipboard::Selection);
    }
}

void CTerminalView::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    QAction* copy =
        menu.addAction(QStringLiteral("&Copy\tCtrl+Shift+C"), this, &CTerminalView::CopySelection);
    copy->setEnabled(m_hasSelection);
    menu.addSeparator();
    QAction* live = menu.addAction(QStringLiteral("Back to the &Live Screen\tShift+End"), this,
                                   &CTerminalView::ScrollToLive);
    live->setEnabled(m_scrollOffset > 0);
    menu.exec(event->globalPos());
}

QString CTerminalView::SelectedText() const {
    if (!m_hasSelection) {
        return {};
    }
    return ShownText(m_model.Text(m_selectFrom, m_selectTo));
}

void CTerminalView::ClearSelection() {
    m_hasSelection = false;
    m_selecting = false;
    update(GridRect());
}

void CTerminalView::CopySelection() {
    if (m_hasSelection) {
        QGuiApplication::clipboard()->setText(SelectedText());
    }
}

// Selected cells are shown inverted.
void CTerminalView::PaintSelection(QPainter& painter) const {
    const TextPos from = std::min(m_selectFrom, m_selectTo);
    const TextPos to = std::max(m_selectFrom, m_selectTo);
    painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    for (int row = 0; row < kRows; ++row) {
        const int64_t line = LineAtRow(row);
        if (line < from.line || line > to.line) {
            continue;
        }
        const int first = line == from.line ? from.col : 0;
        const int last = line == to.line ? to.col : kCols - 1;
        if (first <= last) {
            painter.fillRect(CellRect(row, first).united(CellRect(row, last)), Qt::white);
        }
    }
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
}
