// The terminal widget: what it draws for each byte, that it follows the model
// written from another thread, repaints only what changed, and renders text
// in fixed cells.

#include <QFontInfo>
#include <QFontMetrics>
#include <QPaintEvent>

#include <cstring>
#include <thread>

#include "AppTestEnv.h"
#include "terminal/TerminalView.h"

namespace {

// Writes text into the model from a thread of its own, as the worker does.
void PutFromThread(CTerminalModel& model, const std::string& text) {
    std::thread writer([&] { model.PutText(text.data(), static_cast<int>(text.size())); });
    writer.join();
}

// Records the regions of the paint events a widget receives.
class PaintRecorder : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            regions.push_back(static_cast<QPaintEvent*>(event)->region());
        }
        return false;
    }
    std::vector<QRegion> regions;
};

class TerminalViewTest : public AppTest {};

// The view's copy of a row.
std::string ViewRow(const CTerminalView& view, int row) {
    std::string text;
    for (int col = 0; col < CTerminalView::kCols; ++col) {
        text += view.CellByte(row, col);
    }
    return text;
}

// True once the view has taken every row the model holds.
bool ViewShowsModel(const CTerminalView& view, const CTerminalModel& model) {
    for (int row = 0; row < CTerminalView::kRows; ++row) {
        if (ViewRow(view, row) != model.Row(row)) {
            return false;
        }
    }
    return true;
}

} // namespace

TEST(TerminalViewCodePoint, BytesStandForWindows1252OrVisibleControlPictures) {
    struct Case {
        uint8_t byte;
        char32_t expected;
    };
    const Case cases[] = {
        {0x41, U'A'},   {0x20, U' '},   {0x7E, U'~'},   {0x00, 0x2400}, {0x09, 0x2409},
        {0x1B, 0x241B}, {0x0C, 0x240C}, {0x7F, 0x2421}, {0x80, 0x20AC}, {0x85, 0x2026},
        {0x8A, 0x0160}, {0x9F, 0x0178}, {0x81, 0xFFFD}, {0x8D, 0xFFFD}, {0x8F, 0xFFFD},
        {0x90, 0xFFFD}, {0x9D, 0xFFFD}, {0xA0, 0x00A0}, {0xE9, 0x00E9}, {0xFF, 0x00FF},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CTerminalView::CodePoint(c.byte), c.expected) << "byte " << int(c.byte);
    }
}

TEST_F(TerminalViewTest, UsesAFixedPitchFontAndDrawsOnlyGlyphsItHas) {
    CTerminalModel model;
    CTerminalView view(model);
    EXPECT_TRUE(QFontInfo(view.font()).fixedPitch()) << view.font().family().toStdString();
    const QFontMetrics metrics(view.font());
    EXPECT_EQ(view.CellWidth(), metrics.horizontalAdvance(QLatin1Char('i')));
    EXPECT_EQ(view.CellWidth(), metrics.horizontalAdvance(QLatin1Char('W')));
    EXPECT_EQ(view.CellHeight(), metrics.lineSpacing());
    for (int b = 0; b < 256; ++b) {
        const auto byte = static_cast<uint8_t>(b);
        const char32_t drawn = view.DrawnCodePoint(byte);
        EXPECT_TRUE(metrics.inFontUcs4(drawn)) << "byte " << b;
        EXPECT_TRUE(drawn == CTerminalView::CodePoint(byte) || drawn == 0x00B7 || drawn == U'?')
            << "byte " << b;
    }
}

TEST_F(TerminalViewTest, CreationWritesTheStartScreen) {
    CTerminalModel model;
    CTerminalView view(model);
    EXPECT_EQ(model.CursorRow(), 24);
    EXPECT_EQ(model.CursorCol(), 0);
    for (int row = 0; row < CTerminalView::kRows; ++row) {
        EXPECT_EQ(model.Row(row), std::string(80, ' '));
    }
    EXPECT_EQ(view.CellByte(24, 0), ' ');
}

TEST_F(TerminalViewTest, FollowsTextWrittenOnAnotherThreadAndBeepsOnBell) {
    CTerminalModel model;
    CTerminalView view(model);
    PutFromThread(model, "Hello\a STB");
    ASSERT_TRUE(WaitFor([&] { return view.CellByte(24, 8) == 'B'; }));
    std::string shown;
    for (int col = 0; col < 9; ++col) {
        shown += view.CellByte(24, col);
    }
    EXPECT_EQ(shown, "Hello STB"); // the bell takes no cell
    ASSERT_TRUE(WaitFor([&] { return view.BellCount() == 1; }));

    // A second batch after the first was taken is heard as well.
    PutFromThread(model, "\r\n>");
    ASSERT_TRUE(WaitFor([&] { return view.CellByte(24, 0) == '>'; }));
    EXPECT_EQ(view.CellByte(23, 0), 'H');
}

TEST_F(TerminalViewTest, RepaintsOnlyTheChangedCellsAndEverythingAfterAScroll) {
    CTerminalModel model;
    CTerminalView view(model);
    view.setMinimumSize(view.sizeHint());
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QCoreApplication::processEvents(); // the first paint, before the recorder listens

    PaintRecorder recorder;
    view.installEventFilter(&recorder);
    PutFromThread(model, "\b\b\bX"); // one cell, no scroll
    ASSERT_TRUE(WaitFor([&] { return !recorder.regions.empty(); }));
    EXPECT_EQ(recorder.regions.back().boundingRect(), view.CellRect(24, 0));

    recorder.regions.clear();
    PutFromThread(model, "\n"); // scroll: the whole grid
    ASSERT_TRUE(WaitFor([&] { return !recorder.regions.empty(); }));
    const QRect grid = view.CellRect(0, 0).united(view.CellRect(24, 79));
    EXPECT_TRUE(recorder.regions.back().contains(grid));
    EXPECT_EQ(view.CellByte(23, 0), 'X');
}

// Repaints come at most 30 a second, 10 while text scrolls, and 5 while a
// whole screen or more scrolls by between two of them (a flood).
TEST_F(TerminalViewTest, RepaintsComeLessOftenTheFasterTheTextScrolls) {
    CTerminalModel model;
    CTerminalView view(model);
    std::string screens;
    for (int i = 0; i < 30; ++i) {
        screens += "\r\nline " + std::to_string(i % 10);
    }
    const struct {
        const char* name;
        std::string text;
        char last; // the byte at row 24, column 5 once taken
        int gap;
    } cases[] = {
        {"a few cells", "ab   X", 'X', CTerminalView::kMinRepaintMs},
        {"three lines", "\r\n1\r\n2\r\nline Y", 'Y', CTerminalView::kScrollRepaintMs},
        {"thirty lines at once", screens + "\r\nline Z", 'Z', CTerminalView::kFloodRepaintMs},
        {"a few cells after the flood", "\b\b\b\b\b\b     W", 'W',
         CTerminalView::kMinRepaintMs},
    };
    for (const auto& c : cases) {
        PutFromThread(model, c.text);
        ASSERT_TRUE(WaitFor([&] { return view.CellByte(24, 5) == c.last; })) << c.name;
        EXPECT_EQ(view.RepaintGapMs(), c.gap) << c.name;
    }
}

TEST_F(TerminalViewTest, ResizingKeepsTheGridAndCursor) {
    CTerminalModel model;
    CTerminalView view(model);
    PutFromThread(model, "abc");
    ASSERT_TRUE(WaitFor([&] { return view.CellByte(24, 2) == 'c'; }));
    view.show();
    for (const QSize size : {QSize(120, 60), QSize(1200, 700), view.sizeHint()}) {
        view.resize(size);
        QCoreApplication::processEvents();
        EXPECT_EQ(model.CursorRow(), 24);
        EXPECT_EQ(model.CursorCol(), 3);
        EXPECT_EQ(view.CellByte(24, 0), 'a');
    }
}

// The picture after text arrived in many batches (rows moved, part-written
// bottom rows grown, single cells changed, scrolls of every size) must be the
// picture a view draws from scratch for the same grid, pixel for pixel.
TEST_F(TerminalViewTest, PictureAfterManyBatchesEqualsAFreshDrawingOfTheSameGrid) {
    CTerminalModel model;
    CTerminalView view(model);
    view.resize(view.sizeHint());
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));

    const std::vector<std::string> batches = {
        "boot: stage one",
        " ok\r\n\x01\x7f\xe9\xff line two\r\n",
        "\r\n\r\n\r\n",
        std::string(300, 'x') + "\r\n",
        "partial",
        " grows\r\nand\bD\r\n",
        "\r\n" + std::string(25 * 3, '\n'),
        "last\x07 line\r\n>",
    };
    for (size_t k = 0; k < batches.size(); ++k) {
        PutFromThread(model, batches[k]);
        // Each batch is taken and painted before the next one comes.
        ASSERT_TRUE(WaitFor([&] { return ViewShowsModel(view, model); })) << "batch " << k;
    }
    for (int row = 0; row < CTerminalView::kRows; ++row) {
        ASSERT_EQ(ViewRow(view, row), model.Row(row)) << "row " << row;
    }
    const QImage incremental = view.grab().toImage();

    // A font change draws every cell again from the grid.
    const QFont font = view.font();
    QFont other = font;
    other.setPointSize(font.pointSize() + 3);
    view.setFont(other);
    view.setFont(font);
    EXPECT_EQ(view.grab().toImage(), incremental);
}
