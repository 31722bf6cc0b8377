// The terminal view under the user's hands: scroll-back by wheel, keys and
// scroll bar, selection and copy, and the keys it hands on for the STB.

#include <QClipboard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QWheelEvent>

#include <string>
#include <thread>

#include "AppTestEnv.h"
#include "terminal/TerminalView.h"

namespace {

class TerminalViewInputTest : public AppTest {};

// The join means the model holds all the text on return, but the view takes it later on the test's
// own thread, so callers wait with WaitFor before they look at cells.
void PutFromThread(CTerminalModel& model, const std::string& text) {
    std::thread writer([&] { model.PutText(text.data(), static_cast<int>(text.size())); });
    writer.join();
}

// Each line ends in a line break, so the last one comes to rest on row 23 and the cursor waits on
// an empty row 24.
std::string NumberedLines(int first, int count) {
    std::string text;
    for (int i = first; i < first + count; ++i) {
        text += "line " + std::to_string(i) + "\r\n";
    }
    return text;
}

// A view on screen whose model has shown "line 0" to "line 99".
struct ShownView {
    ShownView() : view(model) {
        view.resize(view.sizeHint());
        view.show();
        PutFromThread(model, NumberedLines(0, 100));
    }
    // The view has taken everything the model holds.
    bool Settled() { return view.CellByte(23, 5) == '9' && view.CellByte(23, 6) == '9'; }

    // Declared before the view, which is built on it: members are constructed in this order and
    // destroyed in reverse, so the model outlives the view.
    CTerminalModel model;
    CTerminalView view;
};

void Wheel(QWidget& widget, int notches) {
    const QPointF at(widget.width() / 2.0, widget.height() / 2.0);
    // One notch is 120 units of angle delta, and a positive delta turns the wheel away from the
    // user. The event is sent, not posted, so the view has handled it when Wheel returns.
    QWheelEvent event(at, widget.mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&widget, &event);
}

QPoint CellCentre(const CTerminalView& view, int row, int col) {
    return view.CellRect(row, col).center();
}

} // namespace

TEST(TerminalViewKeys, KeysStandForTheBytesTheStbExpects) {
    struct Case {
        const char* name;
        int key;
        Qt::KeyboardModifiers mods;
        QString text;
        QByteArray want;
    };
    // Ctrl+C comes with no text, so its byte has to follow from the key: C is 0x43, less 0x40
    // gives 0x03. Ctrl+Alt together must not be taken that way, or AltGr+Q would give 0x11 instead
    // of "@". An empty result means that the key sends nothing.
    const Case cases[] = {
        {"letter", Qt::Key_A, Qt::NoModifier, "a", "a"},
        {"shifted", Qt::Key_A, Qt::ShiftModifier, "A", "A"},
        {"space", Qt::Key_Space, Qt::NoModifier, " ", " "},
        {"enter_is_cr", Qt::Key_Return, Qt::NoModifier, "\r", "\r"},
        {"keypad_enter_is_cr", Qt::Key_Enter, Qt::KeypadModifier, "\r", "\r"},
        {"backspace", Qt::Key_Backspace, Qt::NoModifier, "\b", "\b"},
        {"ctrl_c", Qt::Key_C, Qt::ControlModifier, "", "\x03"},
        {"ctrl_d", Qt::Key_D, Qt::ControlModifier, "\x04", "\x04"},
        {"altgr_is_its_character", Qt::Key_Q, Qt::ControlModifier | Qt::AltModifier, "@", "@"},
        {"escape", Qt::Key_Escape, Qt::NoModifier, "\x1b", "\x1b"},
        {"latin1_as_cp1252", Qt::Key_Eacute, Qt::NoModifier, QString(QChar(0xE9)), "\xe9"},
        {"euro_as_cp1252", Qt::Key_unknown, Qt::NoModifier, QString(QChar(0x20AC)), "\x80"},
        {"no_byte_for_it", Qt::Key_unknown, Qt::NoModifier, QString(QChar(0x4E2D)), ""},
        {"arrow_sends_nothing", Qt::Key_Left, Qt::NoModifier, "", ""},
        {"delete_text_is_not_typed", Qt::Key_Delete, Qt::NoModifier, "\x7f", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CTerminalView::KeyBytes(c.key, c.mods, c.text), c.want) << c.name;
    }
}

TEST_F(TerminalViewInputTest, TypedKeysAreHandedOnUnlessTurnedOff) {
    CTerminalModel model;
    CTerminalView view(model);
    QSignalSpy typed(&view, &CTerminalView::KeysTyped);
    QTest::keyClicks(&view, "go");
    QTest::keyClick(&view, Qt::Key_Return);
    QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier); // no selection: 0x03
    QTest::keyClick(&view, Qt::Key_Tab);                    // not a focus move
    // One signal for each key: g, o, Return, Ctrl+C and Tab.
    ASSERT_EQ(typed.count(), 5);
    QByteArray all;
    for (const QList<QVariant>& call : typed) {
        all += call.at(0).toByteArray();
    }
    EXPECT_EQ(all, QByteArray("go\r\x03\t"));

    typed.clear();
    view.SetKeysEnabled(false);
    QTest::keyClicks(&view, "x");
    // With no selection to copy, Ctrl+C counts as typing and is held back like the letter.
    QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(typed.count(), 0);
}

TEST_F(TerminalViewInputTest, WheelAndShiftPageKeysScrollBackAndNewTextReturnsToLive) {
    ShownView shown;
    ASSERT_TRUE(WaitFor([&] { return shown.Settled(); }));
    CTerminalView& view = shown.view;
    const int64_t top = shown.model.ScreenTop();
    EXPECT_EQ(view.LineAtRow(0), top);

    Wheel(view, 2); // away from the user: back
    // A notch moves three lines, so two notches give 6 and one notch forward leaves 3.
    EXPECT_EQ(view.ScrollOffset(), 6);
    Wheel(view, -1);
    EXPECT_EQ(view.ScrollOffset(), 3);
    QTest::keyClick(&view, Qt::Key_PageUp, Qt::ShiftModifier);
    // A page is 24 lines, one less than the 25 rows, so one line of the old picture stays in
    // sight.
    EXPECT_EQ(view.ScrollOffset(), 3 + 24);
    QTest::keyClick(&view, Qt::Key_PageDown, Qt::ShiftModifier);
    EXPECT_EQ(view.ScrollOffset(), 3);
    QTest::keyClick(&view, Qt::Key_Home, Qt::ShiftModifier);
    EXPECT_EQ(view.LineAtRow(0), shown.model.OldestLine()) << "no further than the oldest line";
    // Five notches would go 15 lines further back, but the view is already at its limit and must
    // stay there.
    Wheel(view, 5);
    EXPECT_EQ(view.LineAtRow(0), shown.model.OldestLine());

    // This text has no line break and scrolls nothing, so it shows that any new text, not just a
    // new line, ends the scroll-back. It lands on the empty bottom row, with its 'm' in column 0.
    PutFromThread(shown.model, "more");
    ASSERT_TRUE(WaitFor([&] { return view.ScrollOffset() == 0; }));
    EXPECT_EQ(view.CellByte(24, 0), 'm');

    QTest::keyClick(&view, Qt::Key_PageUp, Qt::ShiftModifier);
    ASSERT_GT(view.ScrollOffset(), 0);
    QTest::keyClick(&view, Qt::Key_Space);
    EXPECT_EQ(view.ScrollOffset(), 0) << "a key typed for the STB shows the live screen";
}

TEST_F(TerminalViewInputTest, ScrollBarSpansTheHistoryAndMovesTheView) {
    ShownView shown;
    ASSERT_TRUE(WaitFor([&] { return shown.Settled(); }));
    CTerminalView& view = shown.view;
    QScrollBar* bar = view.ScrollBar();
    // The lines above the live screen are the bar's whole range: value 0 puts the oldest line at
    // row 0, and the maximum is the live screen.
    const int history = static_cast<int>(shown.model.ScreenTop() - shown.model.OldestLine());
    EXPECT_EQ(bar->maximum(), history);
    EXPECT_EQ(bar->value(), history) << "live: at the bottom";
    EXPECT_TRUE(bar->isVisible());

    bar->setValue(0);
    EXPECT_EQ(view.LineAtRow(0), shown.model.OldestLine());
    QTest::keyClick(&view, Qt::Key_End, Qt::ShiftModifier);
    EXPECT_EQ(bar->value(), history);
    EXPECT_EQ(view.ScrollOffset(), 0);
}

// While the live screen scrolls, the bar's range follows the history at most
// once every kLiveBarMs; a lagging bar still has the live screen at its
// bottom and the oldest line at its top, and catches up by itself.
TEST_F(TerminalViewInputTest, ALaggingScrollBarStillMeansLiveAtTheBottomAndCatchesUp) {
    ShownView shown;
    ASSERT_TRUE(WaitFor([&] { return shown.Settled(); }));
    CTerminalView& view = shown.view;
    QScrollBar* bar = view.ScrollBar();
    const int before = bar->maximum();
    // The view has only just settled, so its bar was updated a moment ago and these 50 lines fall
    // within the time it is held back. A long pause before this point would let the bar catch up
    // and fail the ASSERT_LT below.
    PutFromThread(shown.model, NumberedLines(100, 50));
    ASSERT_TRUE(WaitFor([&] { return view.CellByte(23, 7) == '9'; })); // "line 149"
    const int history = static_cast<int>(shown.model.ScreenTop() - shown.model.OldestLine());
    // Each line break on the bottom row pushes one line into the history, and the sum holds only
    // while no old line is dropped.
    ASSERT_EQ(history, before + 50);
    ASSERT_LT(bar->maximum(), history) << "the bar was brought up to date just before";
    EXPECT_EQ(bar->value(), bar->maximum()) << "live: at the bottom";

    // The bar's maximum is still 50 short of the history here. Read as a plain line position it
    // would put the view 50 lines back, so the bottom has to be treated as live whatever its
    // number.
    bar->setValue(bar->maximum());
    EXPECT_EQ(view.ScrollOffset(), 0) << "the bottom of a lagging bar is the live screen";
    bar->setValue(0);
    EXPECT_EQ(view.LineAtRow(0), shown.model.OldestLine());
    EXPECT_EQ(bar->maximum(), history) << "a move brings the bar up to date";
    QTest::keyClick(&view, Qt::Key_End, Qt::ShiftModifier);
    // The view must be live again before more text comes, since the last part is about a bar that
    // follows the live screen without being touched.
    ASSERT_EQ(view.ScrollOffset(), 0);

    PutFromThread(shown.model, NumberedLines(150, 10));
    const int grown = history + 10;
    EXPECT_TRUE(WaitFor([&] { return bar->maximum() == grown; }, 3000))
        << "the bar catches up with the history on its own";
    EXPECT_EQ(bar->value(), grown);
}

// What the view shows scrolled back is what a view shows live for the same
// lines: "line 28" to "line 52" on its 25 rows.
TEST_F(TerminalViewInputTest, ScrolledBackPictureShowsTheOlderLines) {
    ShownView shown;
    ASSERT_TRUE(WaitFor([&] { return shown.Settled(); }));
    QTest::keyClick(&shown.view, Qt::Key_PageUp, Qt::ShiftModifier);
    QTest::keyClick(&shown.view, Qt::Key_PageUp, Qt::ShiftModifier);
    ASSERT_EQ(shown.view.ScrollOffset(), 48);

    CTerminalModel model;
    CTerminalView live(model);
    live.resize(shown.view.size());
    live.show();
    PutFromThread(model, NumberedLines(0, 52) + "line 52");
    ASSERT_TRUE(WaitFor([&] { return live.CellByte(24, 6) == '2'; }));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&live));
    // The grid's pixels; the scroll bars differ, one being at the bottom.
    const QRect grid = live.CellRect(0, 0).united(live.CellRect(24, 79));
    EXPECT_EQ(shown.view.grab(grid).toImage(), live.grab(grid).toImage());
}

TEST_F(TerminalViewInputTest, MouseSelectionIsCopiedAndFollowsItsLines) {
    ShownView shown;
    ASSERT_TRUE(WaitFor([&] { return shown.Settled(); }));
    CTerminalView& view = shown.view;
    // Rows 0 and 1 hold "line 76" and "line 77": from the '7' of 76 to "line 7" of 77.
    QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, CellCentre(view, 0, 5));
    QTest::mouseMove(&view, CellCentre(view, 1, 3));
    QTest::mouseMove(&view, CellCentre(view, 1, 5));
    QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, CellCentre(view, 1, 5));
    ASSERT_TRUE(view.HasSelection());
    // Both end cells belong to the selection: columns 5 and 6 of row 0, then columns 0 to 5 of row
    // 1. The blanks that fill row 0 after "76" are left out, and the rows are joined by a newline.
    EXPECT_EQ(view.SelectedText(), QStringLiteral("76\nline 7"));

    QClipboard* clipboard = QGuiApplication::clipboard();
    // Emptied first, so that the text found afterwards can only come from the key press.
    clipboard->clear();
    QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(clipboard->text(), QStringLiteral("76\nline 7"));

    // Text scrolls on: the selection stays on its lines, now in the history.
    PutFromThread(shown.model, NumberedLines(100, 3));
    ASSERT_TRUE(WaitFor([&] { return view.CellByte(23, 7) == '2'; }));
    EXPECT_EQ(view.SelectedText(), QStringLiteral("76\nline 7"));

    // Ctrl+C with a selection copies it, sends nothing and ends the selection.
    QSignalSpy typed(&view, &CTerminalView::KeysTyped);
    // The same text is expected again, so the earlier copy has to go or the check would pass
    // without a new one.
    clipboard->clear();
    QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(clipboard->text(), QStringLiteral("76\nline 7"));
    EXPECT_EQ(typed.count(), 0);
    EXPECT_FALSE(view.HasSelection());

    // A click without a drag selects nothing.
    QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, CellCentre(view, 2, 2));
    EXPECT_FALSE(view.HasSelection());
}
