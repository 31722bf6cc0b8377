// The teletype grid: byte streams in, rows and cursor out; change tracking;
// a writer thread against a reader.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "terminal/TerminalModel.h"

using namespace std::string_literals;

namespace {

// The expectations below also spell out the 25 by 80 grid as numbers (row 24, column 79, cell 80),
// so changing these constants means changing the cases too.
constexpr int kRows = CTerminalModel::kRows;
constexpr int kCols = CTerminalModel::kCols;

// Row() gives all 80 cells, so expected text is filled up with spaces. text must not be longer
// than kCols: the subtraction is unsigned and would wrap to a huge count.
std::string Padded(const std::string& text) {
    return text + std::string(kCols - text.size(), ' ');
}

// Passes the length explicitly, so a NUL inside bytes reaches the model like any other byte.
void Put(CTerminalModel& model, const std::string& bytes) {
    model.PutText(bytes.data(), static_cast<int>(bytes.size()));
}

struct StreamCase {
    const char* name;
    bool startScreen; // begin as a new view does: cursor at row 24
    std::string input;
    std::map<int, std::string> rows; // rows not listed must be blank
    int cursorRow;
    int cursorCol;
};

std::string Repeat(char c, int n) {
    return std::string(static_cast<size_t>(n), c);
}

// 100 numbered lines from the start screen: the last 24 stay, row 24 is empty.
StreamCase ManyLines() {
    StreamCase c{"many_lines_scroll", true, {}, {}, 24, 0};
    for (int i = 0; i < 100; ++i) {
        c.input += "line " + std::to_string(i) + "\r\n";
    }
    for (int row = 0; row < 24; ++row) {
        c.rows[row] = "line " + std::to_string(76 + row);
    }
    return c;
}

// 30 lines of 100 characters: each wraps once, so 60 rows pass the screen.
StreamCase LongWrappedLines() {
    StreamCase c{"long_lines_wrap_and_scroll", true, {}, {}, 24, 0};
    for (int i = 0; i < 30; ++i) {
        c.input += Repeat(static_cast<char>('a' + i % 26), 100) + "\r\n";
    }
    for (int row = 0; row < 24; row += 2) {
        const char ch = static_cast<char>('a' + (18 + row / 2) % 26);
        c.rows[row] = Repeat(ch, 80);
        c.rows[row + 1] = Repeat(ch, 20);
    }
    return c;
}

// The wrap cases pin down that the 80th character does not move the cursor off its row: it waits
// at column 79, and only the next stored character goes to a new row. So 80 'A' and CR LF end one
// row below, with no blank row between. A control byte that comes first acts from column 79: after
// 80 'w' a backspace goes to 78, 'V' lands there, and the cursor is back at 79.
std::vector<StreamCase> StreamCases() {
    return {
        {"fresh_model", false, "", {}, 0, 0},
        {"start_screen", true, "", {}, 24, 0},
        {"first_char_bottom_left", true, "X", {{24, "X"}}, 24, 1},
        {"wrap_80_then_crlf_no_empty_row",
         true,
         Repeat('A', 80) + "\r\n",
         {{23, Repeat('A', 80)}},
         24,
         0},
        {"wrap_79_then_crlf_no_empty_row",
         true,
         Repeat('B', 79) + "\r\n",
         {{23, Repeat('B', 79)}},
         24,
         0},
        {"wrap_80_alone_waits_on_last_column",
         true,
         Repeat('C', 80),
         {{24, Repeat('C', 80)}},
         24,
         79},
        {"cr_at_last_column_stays_on_row",
         false,
         Repeat('r', 80) + "\rS",
         {{0, "S" + Repeat('r', 79)}},
         0,
         1},
        {"lf_at_last_column_keeps_column",
         false,
         Repeat('l', 80) + "\nT",
         {{0, Repeat('l', 80)}, {1, Repeat(' ', 79) + "T"}},
         1,
         79},
        {"wrap_mid_screen", false, Repeat('x', 80) + "y", {{0, Repeat('x', 80)}, {1, "y"}}, 1, 1},
        {"two_full_rows",
         false,
         Repeat('p', 80) + Repeat('q', 80),
         {{0, Repeat('p', 80)}, {1, Repeat('q', 80)}},
         1,
         79},
        {"bs_at_column_0", false, "\b\bZ", {{0, "Z"}}, 0, 1},
        {"bs_overwrites_without_erasing", false, "abc\b\bX", {{0, "aXc"}}, 0, 2},
        {"bs_at_last_column_steps_back",
         false,
         Repeat('w', 80) + "\bV",
         {{0, Repeat('w', 78) + "Vw"}},
         0,
         79},
        {"lf_keeps_column", false, "ab\ncd", {{0, "ab"}, {1, "  cd"}}, 1, 4},
        {"lf_scroll_keeps_column", true, "ab\ncd", {{23, "ab"}, {24, "  cd"}}, 24, 4},
        {"cr_alone_overwrites", false, "hello\rJ", {{0, "Jello"}}, 0, 1},
        {"bel_stores_nothing", false, "a\ab\a", {{0, "ab"}}, 0, 2},
        {"bel_alone", true, "\a", {}, 24, 0},
        {"tab_nul_esc_vt_ff_occupy_cells", false, "\t\0\x1b\v\f"s, {{0, "\t\0\x1b\v\f"s}}, 0, 5},
        {"ansi_clear_is_four_cells", true, "xyz\r\n\x1b[2J", {{23, "xyz"}, {24, "\x1b[2J"}}, 24, 4},
        {"high_bytes_unchanged", false, "\x80\xe9\xff", {{0, "\x80\xe9\xff"}}, 0, 3},
        ManyLines(),
        LongWrappedLines(),
    };
}

class TerminalStream : public ::testing::TestWithParam<StreamCase> {};

TEST_P(TerminalStream, LeavesRowsAndCursor) {
    const StreamCase& c = GetParam();
    CTerminalModel model;
    if (c.startScreen) {
        model.WriteStartScreen();
    }
    Put(model, c.input);
    // Every row is compared, so a stray character on a row the case does not list fails too.
    for (int row = 0; row < kRows; ++row) {
        const auto it = c.rows.find(row);
        const std::string want = Padded(it == c.rows.end() ? "" : it->second);
        EXPECT_EQ(model.Row(row), want) << "row " << row;
    }
    EXPECT_EQ(model.CursorRow(), c.cursorRow);
    EXPECT_EQ(model.CursorCol(), c.cursorCol);
}

INSTANTIATE_TEST_SUITE_P(Streams, TerminalStream, ::testing::ValuesIn(StreamCases()),
                         [](const auto& p) { return std::string(p.param.name); });

// The cursor and a wrap still waiting at column 79 must carry over from one PutText to the next.
// The text crosses that edge twice: 150 'k' fill 80 cells and then 70, and the 95 'm' start at
// column 1 after the bare line feed, so 79 fit and 16 wrap.
TEST(TerminalModel, SplitWritesMatchOneWrite) {
    const std::string text = Repeat('k', 150) + "\r\nab\b\rc\n\a" + Repeat('m', 95);
    CTerminalModel whole;
    CTerminalModel split;
    whole.WriteStartScreen();
    split.WriteStartScreen();
    Put(whole, text);
    for (char ch : text) {
        split.PutText(&ch, 1);
    }
    for (int row = 0; row < kRows; ++row) {
        EXPECT_EQ(split.Row(row), whole.Row(row)) << "row " << row;
    }
    EXPECT_EQ(split.CursorRow(), whole.CursorRow());
    EXPECT_EQ(split.CursorCol(), whole.CursorCol());
}

// Such a call must not store a byte, move the cursor or call the handler. The null arguments to
// TakeChanges ask for the change marks alone, without grid or cursor.
TEST(TerminalModel, NonPositiveLengthOrNullDoesNothing) {
    CTerminalModel model;
    int updates = 0;
    model.SetUpdateHandler([&] { ++updates; });
    model.PutText("abc", 0);
    model.PutText("abc", -5);
    model.PutText(nullptr, 3);
    EXPECT_FALSE(model.TakeChanges(nullptr, nullptr, nullptr).Any());
    EXPECT_EQ(updates, 0);
    EXPECT_EQ(model.Row(0), Padded(""));
    EXPECT_EQ(model.CursorCol(), 0);
}

TEST(TerminalModel, ReadsOnlyTheGivenLength) {
    // The bytes after the given length belong to someone else.
    const char buffer[] = {'h', 'i', '!', '!'};
    CTerminalModel model;
    model.PutText(buffer, 2);
    EXPECT_EQ(model.Row(0), Padded("hi"));
    EXPECT_EQ(model.CursorCol(), 2);
}

TEST(TerminalModel, RowOutsideGridIsEmpty) {
    CTerminalModel model;
    EXPECT_EQ(model.Row(-1), "");
    EXPECT_EQ(model.Row(kRows), "");
}

TEST(TerminalModel, BellHandlerOncePerBellByte) {
    CTerminalModel model;
    model.WriteStartScreen();
    // The start screen marks the whole grid as changed; without this take the last check would
    // find those marks.
    model.TakeChanges(nullptr, nullptr, nullptr);
    int bells = 0;
    int updates = 0;
    model.SetBellHandler([&] { ++bells; });
    model.SetUpdateHandler([&] { ++updates; });
    Put(model, "\a");
    Put(model, "\a\a");
    EXPECT_EQ(bells, 3);
    EXPECT_EQ(updates, 0) << "a bell changes no cell";
    EXPECT_FALSE(model.TakeChanges(nullptr, nullptr, nullptr).Any());
}

// --- change tracking ---

TEST(TerminalChangesTest, StoredBytesMarkTheirCells) {
    CTerminalModel model;
    Put(model, "a");
    TerminalChanges changes = model.TakeChanges(nullptr, nullptr, nullptr);
    EXPECT_FALSE(changes.all);
    EXPECT_EQ(changes.cells.count(), 1u);
    EXPECT_TRUE(changes.cells.test(0));

    Put(model, "\r\nbc"); // row 1, columns 0 and 1; no scroll
    changes = model.TakeChanges(nullptr, nullptr, nullptr);
    EXPECT_FALSE(changes.all);
    EXPECT_EQ(changes.cells.count(), 2u);
    // Cells are numbered row * 80 + column, so 'b' at row 1, column 0 is bit 80 and 'c' beside it
    // is bit 81.
    EXPECT_TRUE(changes.cells.test(80));
    EXPECT_TRUE(changes.cells.test(81));

    EXPECT_FALSE(model.TakeChanges(nullptr, nullptr, nullptr).Any()) << "taking clears";
}

TEST(TerminalChangesTest, CursorMovesAloneChangeNoCell) {
    CTerminalModel model;
    Put(model, "ab");
    model.TakeChanges(nullptr, nullptr, nullptr);
    // From column 2 of row 0 these bytes go back one, then to column 0, then down to row 2. That
    // is far from the bottom, so nothing scrolls.
    Put(model, "\b\r\n\n");
    EXPECT_FALSE(model.TakeChanges(nullptr, nullptr, nullptr).Any());
}

TEST(TerminalChangesTest, ScrollMarksEverything) {
    CTerminalModel model;
    model.WriteStartScreen(); // its 25th wrap scrolls
    EXPECT_TRUE(model.TakeChanges(nullptr, nullptr, nullptr).all);

    Put(model, "z\n"); // the line feed at row 24 scrolls
    const TerminalChanges changes = model.TakeChanges(nullptr, nullptr, nullptr);
    EXPECT_TRUE(changes.all);
    EXPECT_TRUE(changes.Any());
    EXPECT_FALSE(model.TakeChanges(nullptr, nullptr, nullptr).Any());
}

TEST(TerminalChangesTest, TakeCopiesGridAndCursor) {
    CTerminalModel model;
    model.WriteStartScreen();
    Put(model, "one\r\ntwo");
    char grid[kRows][kCols];
    int row = -1;
    int col = -1;
    model.TakeChanges(grid, &row, &col);
    EXPECT_EQ(row, 24);
    EXPECT_EQ(col, 3);
    for (int r = 0; r < kRows; ++r) {
        // The copied rows have no terminating NUL, so the width must be given.
        EXPECT_EQ(std::string(grid[r], kCols), model.Row(r)) << "row " << r;
    }
    EXPECT_EQ(std::string(grid[24], 3), "two");
}

TEST(TerminalChangesTest, UpdateHandlerOncePerBatchUntilTaken) {
    CTerminalModel model;
    int updates = 0;
    model.SetUpdateHandler([&] { ++updates; });
    Put(model, "a");
    EXPECT_EQ(updates, 1);
    Put(model, "b");
    // After 'a' and 'b', 2000 more characters are two more than the grid's 2000 cells can take, so
    // the screen scrolls.
    Put(model, Repeat('c', 2000)); // scrolls too
    EXPECT_EQ(updates, 1) << "a repaint is already pending";
    model.TakeChanges(nullptr, nullptr, nullptr);
    // The take has armed the handler again, but a bare CR does not use that up; 'd' below does.
    Put(model, "\r"); // no cell changed
    EXPECT_EQ(updates, 1);
    Put(model, "d");
    EXPECT_EQ(updates, 2);
}

// A reader that comes back on its own while text keeps coming is not called
// for each batch; a take that finds nothing hands the calling back.
TEST(TerminalChangesTest, AReaderThatComesBackIsCalledOnlyAfterAnEmptyTake) {
    using After = CTerminalModel::AfterTake;
    CTerminalModel model;
    int updates = 0;
    model.SetUpdateHandler([&] { ++updates; });
    Put(model, "a");
    ASSERT_EQ(updates, 1);
    // This take finds 'a' and leaves the handler silent: the reader has said it will take again,
    // which covers the next two Puts.
    EXPECT_TRUE(model.TakeChanges(nullptr, nullptr, nullptr, After::ComeBackWhileChanging).Any());
    Put(model, "b");
    Put(model, Repeat('c', 2000));
    EXPECT_EQ(updates, 1) << "the reader comes back by itself";
    EXPECT_TRUE(model.TakeChanges(nullptr, nullptr, nullptr, After::ComeBackWhileChanging).Any());
    // Only this take, which finds nothing, arms the handler again. A reader that stopped after a
    // take with changes would not be called for later ones.
    EXPECT_FALSE(model.TakeChanges(nullptr, nullptr, nullptr, After::ComeBackWhileChanging).Any());
    EXPECT_EQ(updates, 1);
    Put(model, "d");
    EXPECT_EQ(updates, 2) << "after an empty take the next change calls again";
    // A plain take re-arms the handler even though it found changes.
    model.TakeChanges(nullptr, nullptr, nullptr);
    Put(model, "e");
    EXPECT_EQ(updates, 3);
}

// Changes made while no handler is set must not count as a call already made, or a view that
// attaches later would not hear of new text.
TEST(TerminalChangesTest, HandlerSetAfterStartScreenHearsNextChange) {
    CTerminalModel model;
    model.WriteStartScreen(); // before anyone listens
    int updates = 0;
    model.SetUpdateHandler([&] { ++updates; });
    Put(model, "x");
    EXPECT_EQ(updates, 1);
}

TEST(TerminalChangesTest, HandlersRunOutsideTheLock) {
    // A handler that reads the model would deadlock if called under the lock.
    CTerminalModel model;
    int seenCol = -1;
    bool rang = false;
    model.SetUpdateHandler([&] {
        char grid[kRows][kCols];
        model.TakeChanges(grid, nullptr, &seenCol);
    });
    model.SetBellHandler([&] { rang = model.CursorCol() == 2; });
    Put(model, "ab\a");
    // Column 2 in both handlers shows that both letters were in the model by then.
    EXPECT_EQ(seenCol, 2);
    EXPECT_TRUE(rang);
}

// --- a writer thread against a reader ---

TEST(TerminalThreads, ReaderSeesWholeWritesOnly) {
    // Each write is one full row of one letter; the next write's first
    // character wraps and scrolls. A reader that could see inside a write
    // would find a row of mixed letters, or rows out of sequence.
    constexpr int kWrites = 20000;
    // With 52 different letters and 25 rows, no letter shows twice on one screen, so a row's
    // letter tells which must come next.
    const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    const auto letterOf = [&](int i) { return letters[static_cast<size_t>(i) % letters.size()]; };

    CTerminalModel model;
    model.WriteStartScreen();
    std::atomic<int> updates{0};
    model.SetUpdateHandler([&] { updates.fetch_add(1); });
    std::atomic<bool> done{false};

    std::thread writer([&] {
        for (int i = 0; i < kWrites; ++i) {
            // After the first write the cursor waits at column 79, so each later write scrolls
            // once and then fills row 24.
            Put(model, Repeat(letterOf(i), kCols));
        }
        done.store(true);
    });

    int takes = 0;
    int badSnapshots = 0;
    char grid[kRows][kCols];
    while (!done.load()) {
        int row = -1;
        int col = -1;
        model.TakeChanges(grid, &row, &col);
        ++takes;
        // Between whole writes the cursor stays on row 24, at column 0 before the first write and
        // at column 79 after it.
        if (row != 24 || (col != 0 && col != 79)) {
            ++badSnapshots;
        }
        for (int r = 0; r < kRows; ++r) {
            const std::string line(grid[r], kCols);
            const bool uniform = line.find_first_not_of(line[0]) == std::string::npos;
            const bool blank = grid[r][0] == ' ';
            // The first two conditions keep grid[r + 1] inside the grid and let the start screen's
            // blank rows pass. Otherwise the next row must hold the next letter: 'Z' (25) is
            // followed by 'a' (26), and 'z' (51) by 'A' (0).
            const bool inSequence =
                r + 1 == kRows || blank ||
                letters.find(grid[r + 1][0]) == (letters.find(grid[r][0]) + 1) % letters.size();
            if (!uniform || !inSequence) {
                ++badSnapshots;
            }
        }
        std::this_thread::yield();
    }
    // The loop may end without having seen the last writes, so the final rows are read after the
    // join.
    writer.join();

    EXPECT_EQ(badSnapshots, 0);
    for (int r = 0; r < kRows; ++r) {
        // The last 25 writes fill the screen: row 0 holds write 19975, letter 7 or 'H', and row 24
        // holds write 19999, letter 31 or 'f'.
        EXPECT_EQ(model.Row(r), Repeat(letterOf(kWrites - 25 + r), kCols)) << "row " << r;
    }
    // A repaint is asked for at most once per take, plus the one pending now.
    EXPECT_GE(updates.load(), 1);
    EXPECT_LE(updates.load(), takes + 1);
}

// --- scroll-back and the text of a selection ---

std::string NumberedLines(int first, int count) {
    std::string text;
    for (int i = first; i < first + count; ++i) {
        text += "line " + std::to_string(i) + "\r\n";
    }
    return text;
}

TEST(TerminalScrollback, KeepsScrolledLinesInOrderAndNumbersThem) {
    CTerminalModel model;
    model.WriteStartScreen();
    EXPECT_EQ(model.ScreenTop(), 0);
    EXPECT_EQ(model.OldestLine(), 0) << "the start screen scrolls nothing into the history";
    Put(model, NumberedLines(0, 100));
    // 100 line ends from the bottom row: 100 rows went over the top, the
    // first 24 of them the start screen's blank rows.
    EXPECT_EQ(model.ScreenTop(), 100);
    EXPECT_EQ(model.OldestLine(), 0);
    EXPECT_EQ(model.Line(23), Padded(""));
    EXPECT_EQ(model.Line(24), Padded("line 0"));
    EXPECT_EQ(model.Line(99), Padded("line 75"));
    EXPECT_EQ(model.Line(100), model.Row(0)) << "the screen continues the history";
    EXPECT_EQ(model.Line(123), Padded("line 99"));
    EXPECT_EQ(model.Line(124), Padded(""));
    EXPECT_EQ(model.Line(125), "") << "below the screen";
    EXPECT_EQ(model.Line(-1), "");
}

TEST(TerminalScrollback, BoundedToItsLineCountOldestGoFirst) {
    constexpr int kHistory = CTerminalModel::kHistoryLines;
    static_assert(kHistory >= 10000);
    CTerminalModel model;
    model.WriteStartScreen();
    const int total = kHistory + 5000;
    Put(model, NumberedLines(0, total));
    const int64_t top = model.ScreenTop();
    EXPECT_EQ(top, total + 0);
    EXPECT_EQ(model.OldestLine(), top - kHistory);
    EXPECT_EQ(model.Line(model.OldestLine() - 1), "") << "pushed out";
    // Line n holds "line n-24" (the start screen's 24 blank rows came first).
    EXPECT_EQ(model.Line(model.OldestLine()),
              Padded("line " + std::to_string(model.OldestLine() - 24)));
    EXPECT_EQ(model.Line(top - 1), Padded("line " + std::to_string(top - 25)));
}

// Five pushes into three places drop 'a' and 'b'. At counts from the oldest entry kept, so 0 gives
// 'c' and 2 gives the newest, 'e'; an index outside gives null.
TEST(TerminalScrollback, ScrollbackRingWrapsAroundInOrder) {
    CScrollback ring(3);
    for (char c : std::string("abcde")) {
        TerminalLine line;
        line.text.fill(c);
        ring.Push(line);
    }
    ASSERT_EQ(ring.Size(), 3);
    EXPECT_EQ(ring.At(0)->text[0], 'c');
    EXPECT_EQ(ring.At(2)->text[0], 'e');
    EXPECT_EQ(ring.At(3), nullptr);
    EXPECT_EQ(ring.At(-1), nullptr);
}

// Both ends of a selection are included: columns 2 to 5 of "U-Boot 2010.06" give "Boot".
struct TextCase {
    const char* name;
    std::string input; // from a fresh model: line n is row n while nothing scrolls
    TextPos from;
    TextPos to;
    std::string want;
};

// GoogleTest finds this overload by the argument's type and prints a failing case by name instead
// of dumping its bytes.
void PrintTo(const TextCase& c, std::ostream* os) {
    *os << c.name;
}

class TerminalText : public ::testing::TestWithParam<TextCase> {};

TEST_P(TerminalText, SelectionGivesTheCellsText) {
    const TextCase& c = GetParam();
    CTerminalModel model;
    Put(model, c.input);
    EXPECT_EQ(model.Text(c.from, c.to), c.want);
}

INSTANTIATE_TEST_SUITE_P(
    Selections, TerminalText,
    ::testing::Values(
        TextCase{"inside_one_line", "U-Boot 2010.06", {0, 2}, {0, 5}, "Boot"},
        TextCase{"backwards_is_the_same", "U-Boot 2010.06", {0, 5}, {0, 2}, "Boot"},
        TextCase{"trailing_spaces_dropped", "ab\r\ncd", {0, 0}, {1, 79}, "ab\ncd"},
        TextCase{"middle_lines_whole", "one\r\ntwo\r\nthree", {0, 1}, {2, 2}, "ne\ntwo\nthr"},
        TextCase{"wrapped_line_joined",
                 Repeat('x', 80) + "yz\r\nnext",
                 {0, 0},
                 {2, 79},
                 Repeat('x', 80) + "yz\nnext"},
        TextCase{"line_of_80_then_crlf_not_joined",
                 Repeat('x', 80) + "\r\nnext",
                 {0, 0},
                 {1, 79},
                 Repeat('x', 80) + "\nnext"},
        TextCase{"columns_clamped", "abc", {0, -5}, {0, 500}, "abc"},
        TextCase{"below_the_screen_stops", "abc", {0, 0}, {400, 0}, "abc\n" + Repeat('\n', 23)}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(TerminalScrollback, SelectionReachesIntoHistoryAndSkipsWhatIsGone) {
    CTerminalModel model;
    model.WriteStartScreen();
    Put(model, NumberedLines(0, 30));
    // Line 24 is "line 0", which has scrolled off the screen by now.
    EXPECT_EQ(model.Text({24, 0}, {26, 79}), "line 0\nline 1\nline 2");

    Put(model, NumberedLines(30, CTerminalModel::kHistoryLines));
    const int64_t oldest = model.OldestLine();
    EXPECT_EQ(model.Text({0, 0}, {oldest, 79}), "line " + std::to_string(oldest - 24))
        << "a selection whose start was pushed out begins at the oldest line";
}

} // namespace
