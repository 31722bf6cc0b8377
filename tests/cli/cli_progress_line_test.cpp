// The progress line on standard error: redrawn in place, ended when the boot
// ends or before anything else is said, and kept below the STB's text when
// both share a terminal. Standard output never gets any of it.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "FdTextSink.h"
#include "ProgressLine.h"

namespace {

using Phase = BootProgressState::Phase;

// Both ends of a pipe; what was written is read back without blocking.
class Pipe {
public:
    Pipe() { EXPECT_EQ(pipe2(m_fds, O_NONBLOCK | O_CLOEXEC), 0); }
    ~Pipe() {
        close(m_fds[0]);
        close(m_fds[1]);
    }
    int In() const { return m_fds[1]; }
    std::string Take() {
        std::string out;
        char buffer[4096];
        ssize_t n = 0;
        while ((n = read(m_fds[0], buffer, sizeof buffer)) > 0) {
            out.append(buffer, static_cast<size_t>(n));
        }
        return out;
    }

private:
    int m_fds[2] = {-1, -1};
};

BootProgressState Boot(Phase phase, uint32_t asked) {
    BootProgressState s;
    s.phase = phase;
    s.imageSize = 1000;
    s.segments = 4;
    s.segmentsAsked = asked;
    s.bytesServed = asked * 250u;
    s.elapsed = std::chrono::seconds(2);
    return s;
}

TEST(ProgressLine, RedrawsInPlaceHoldsBackQuickChangesAndEndsWithTheBoot) {
    Pipe err;
    CProgressLine line(err.In(), false);
    line.Show(Boot(Phase::Running, 0), false);
    EXPECT_EQ(err.Take(), "\rBoot: 0/4 segments, 0 %, 0 B/s, 2.0 s\x1b[K");
    line.Show(Boot(Phase::Running, 1), false); // within the interval: held back
    EXPECT_EQ(err.Take(), "");
    EXPECT_FALSE(line.End()) << "the text's line is elsewhere";
    EXPECT_EQ(err.Take(), "\rBoot: 1/4 segments, 25 %, 125 B/s, 2.0 s\x1b[K\n");

    line.Show(Boot(Phase::Running, 0), false);
    line.Show(Boot(Phase::Done, 4), false); // an end is drawn at once, and ends the line
    EXPECT_EQ(err.Take(), "\rBoot: 0/4 segments, 0 %, 0 B/s, 2.0 s\x1b[K"
                          "\rBoot done: all 4 segments asked in 2.0 s, 500 B/s\x1b[K\n");
    EXPECT_FALSE(line.End());
    EXPECT_EQ(err.Take(), "") << "nothing left to end";
}

// On a shared terminal the line leaves before each piece of the STB's text
// and comes back on the row below it; the text itself reaches standard
// output unchanged.
TEST(ProgressLine, OnASharedTerminalItStaysBelowTheText) {
    Pipe out;
    Pipe err;
    CProgressLine line(err.In(), true);
    CFdTextSink view(out.In());
    view.SetProgressLine(&line);

    view.PutText("\r\n<<STB_START>>", 15);
    line.Show(Boot(Phase::Running, 0), view.LineOpen());
    EXPECT_EQ(err.Take(), "\r\n\rBoot: 0/4 segments, 0 %, 0 B/s, 2.0 s\x1b[K");

    view.PutText("\r\n<<DATA_REQUEST>>", 18);
    EXPECT_EQ(err.Take(), "\r\x1b[K\x1b[A\r\x1b[13C" // back to the end of "<<STB_START>>"
                          "\r\n\rBoot: 0/4 segments, 0 %, 0 B/s, 2.0 s\x1b[K");

    // The STB's text that goes on the same line lands right after it.
    view.PutText("loading", 7);
    EXPECT_EQ(err.Take(), "\r\x1b[K\x1b[A\r\x1b[16C" // after "<<DATA_REQUEST>>"
                          "\r\n\rBoot: 0/4 segments, 0 %, 0 B/s, 2.0 s\x1b[K");
    EXPECT_EQ(out.Take(), "\r\n<<STB_START>>\r\n<<DATA_REQUEST>>loading");

    view.FinishLine(); // the line feed that ends the progress line ends the text's line too
    EXPECT_EQ(err.Take(), "\n");
    EXPECT_EQ(out.Take(), "");
}

} // namespace
