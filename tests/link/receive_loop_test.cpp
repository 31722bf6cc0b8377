// The receive loop on its worker thread, fed through a queue-backed fake port.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
#ifndef _WIN32
#include <sys/resource.h>
#endif
#include <unistd.h>

#include "engine_fakes.h"
#include "support/TempDir.h"
#include "support/WaitFor.h"

namespace {

using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

// Runs the engine's loop on a thread of its own for the life of the object.
class LoopRunner {
public:
    explicit LoopRunner(CStbLink& link)
        : m_link(link), m_thread([&link] { link.RunReceiveLoop(); }) {}
    ~LoopRunner() { Stop(); }
    // True when the loop ended after the stop.
    bool Stop() {
        if (!m_thread.joinable()) {
            return true;
        }
        m_link.RequestStop();
        m_thread.join();
        return true;
    }

private:
    CStbLink& m_link;
    std::thread m_thread;
};

// An engine whose handlers only record what each pass saw, and keep bytes from
// the last STX on (as a handler does with an unfinished frame).
class RecordingLink : public CStbLink {
public:
    uint32_t HandleDownloadFrames(const uint8_t* data, uint32_t length) override {
        return Record('D', data, length);
    }
    uint32_t HandleSerialFrames(const uint8_t* data, uint32_t length) override {
        return Record('S', data, length);
    }
    std::vector<std::string> Passes() {
        std::lock_guard lock(m_mutex);
        return m_passes;
    }

private:
    uint32_t Record(char mode, const uint8_t* data, uint32_t length) {
        std::lock_guard lock(m_mutex);
        m_passes.push_back(mode + std::string(reinterpret_cast<const char*>(data), length));
        for (uint32_t i = length; i > 0; --i) {
            if (data[i - 1] == '#') {
                return i - 1;
            }
        }
        return length;
    }
    std::mutex m_mutex;
    std::vector<std::string> m_passes;
};

class ReceiveLoopTest : public ::testing::Test {
protected:
    void SetUp() override { capture = dir.Path() + "/dvkovadbg.bin"; }
    void Wire(CStbLink& link) {
        link.SetPort(&port);
        link.SetView(&sink);
        ASSERT_TRUE(link.OpenCapture(capture.c_str()));
    }
    std::string Captured() const {
        std::ifstream in(capture, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    TempDir dir;
    FakePort port;
    RecordingSink sink;
    std::string capture;
};

TEST_F(ReceiveLoopTest, HandledBytesAreRemovedAndTheRestKept) {
    RecordingLink link;
    Wire(link);
    LoopRunner loop(link);
    port.Feed("abc#d");
    ASSERT_TRUE(WaitFor([&] { return link.Passes().size() == 1; }));
    port.Feed("e");
    ASSERT_TRUE(WaitFor([&] { return link.Passes().size() == 2; }));
    port.Feed("f");
    ASSERT_TRUE(WaitFor([&] { return link.Passes().size() == 3; }));
    loop.Stop();
    // "abc" was handled in the first pass and never comes back; the kept bytes do.
    EXPECT_EQ(link.Passes(), (std::vector<std::string>{"Dabc#d", "D#de", "D#def"}));
    EXPECT_EQ(Captured(), "abc#def");
}

TEST_F(ReceiveLoopTest, TheModeIsReadAtEachPassAndHeldBytesGoToTheNewHandler) {
    RecordingLink link;
    Wire(link);
    LoopRunner loop(link);
    port.Feed("x#y");
    ASSERT_TRUE(WaitFor([&] { return link.Passes().size() == 1; }));
    link.SetMode(kLinkModeSerial);
    ASSERT_TRUE(WaitFor([&] { return link.Passes().size() == 2; }));
    EXPECT_EQ(link.Passes()[1], "S#y");
}

TEST_F(ReceiveLoopTest, AnIdleLineDoesNotSpinAndStopEndsTheLoop) {
    RecordingLink link;
    Wire(link);
    auto loop = std::make_unique<LoopRunner>(link);
    ASSERT_TRUE(WaitFor([&] { return port.Waits() >= 1; })) << "the loop waits on the port";
    // Time passes on purpose: a spinning loop would wait thousands of times meanwhile.
    std::this_thread::sleep_for(300ms);
    EXPECT_LT(port.Waits(), 5);
    EXPECT_TRUE(link.Passes().empty());
    EXPECT_TRUE(loop->Stop());
    EXPECT_EQ(port.Aborts(), 1) << "a stop also ends a write waiting for the driver";
    EXPECT_EQ(Captured(), "");
}

// Console text keeps coming while another thread switches the mode over and
// over: every byte is shown once, in order, and once all is quiet the loop
// waits again rather than spinning on a wake it failed to drain.
TEST_F(ReceiveLoopTest, TextDuringManyModeSwitchesIsShownWholeAndTheLoopSettles) {
    CStbLink link;
    Wire(link);
    LoopRunner loop(link);
    std::string sent;
    std::thread switcher([&] {
        for (int k = 0; k < 2000; ++k) {
            link.SetMode(k % 2 == 0 ? kLinkModeSerial : kLinkModeDownload);
        }
    });
    for (int k = 0; k < 200; ++k) {
        const std::string line = "line " + std::to_string(k) + "\r\n";
        port.Feed(line);
        sent += line;
        if (k % 20 == 0) {
            // Passes in between: the loop shows what came so far while the mode flips.
            ASSERT_TRUE(WaitFor([&] { return sink.Text() == sent; })) << sink.Text();
        }
    }
    switcher.join();
    ASSERT_TRUE(WaitFor([&] { return sink.Text() == sent; })) << sink.Text();
    // Time passes on purpose: a loop spinning on an undrained wake would wait
    // thousands of times meanwhile; the switcher's last wake costs a pass or two.
    const int waits = port.Waits();
    std::this_thread::sleep_for(300ms);
    EXPECT_LT(port.Waits() - waits, 5);
    EXPECT_EQ(Captured(), sent);
}

// Without a port there is nothing to read: the loop neither returns nor
// spins, but goes round once for each wake and ends at the stop.
TEST_F(ReceiveLoopTest, ALoopWithoutAPortWaitsForTheStop) {
    CStbLink link;
    std::atomic<bool> returned{false};
    std::thread worker([&] {
        link.RunReceiveLoop();
        returned = true;
    });
    ASSERT_TRUE(WaitFor([&] { return link.LoopRounds() >= 1 || returned; }));
    link.SetMode(kLinkModeSerial); // a wake
    EXPECT_TRUE(WaitFor([&] { return link.LoopRounds() >= 2 || returned; }));
    EXPECT_FALSE(returned) << "the loop returned before it was stopped";
    link.RequestStop();
    ASSERT_TRUE(WaitFor([&] { return returned.load(); })) << "the stop did not end the loop";
    worker.join();
    EXPECT_EQ(link.LoopRounds(), 2u) << "one round at the start and one for the wake";
}

TEST_F(ReceiveLoopTest, ACaptureFileThatCannotBeCreatedIsSaidOnceAndTheLinkGoesOn) {
    CStbLink link;
    link.SetPort(&port);
    link.SetView(&sink);
    EXPECT_FALSE(link.OpenCapture((dir.Path() + "/no/such/dir/dvkovadbg.bin").c_str()));
    LoopRunner loop(link);
    port.Feed("console text");
    ASSERT_TRUE(WaitFor([&] { return sink.Text().find("console text") != std::string::npos; }));
    const std::string text = sink.Text();
    EXPECT_EQ(text.find("<<CAPTURE FILE ERROR>>"), 0u + 2u);
    EXPECT_EQ(text.find("<<CAPTURE FILE ERROR>>", 3), std::string::npos);
}

// A capture file that stops taking bytes (a file-size limit of 5 bytes cuts
// the first write short and fails the next, as a full disk would): said
// once through the capture's notices, never among the STB's text; the bytes
// wait in memory and reach the file once it takes bytes again. The capture
// must be a regular file, so /dev/full cannot stand in. Windows has no
// file-size limit to set.
#ifndef _WIN32
TEST_F(ReceiveLoopTest, ACaptureFileThatStopsTakingBytesGetsThemAllOnceItTakesThemAgain) {
    CStbLink link;
    link.SetPort(&port);
    link.SetView(&sink);
    std::mutex noticesMutex;
    std::vector<std::string> notices;
    link.Capture().SetNoticeHandler([&](const std::string& line) {
        std::lock_guard lock(noticesMutex);
        notices.push_back(line);
    });
    ASSERT_TRUE(link.OpenCapture(capture));
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 5;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    {
        LoopRunner loop(link);
        port.Feed("first words");
        EXPECT_TRUE(WaitFor([&] { return sink.Text().find("first words") != std::string::npos; }));
        port.Feed(", more words");
        EXPECT_TRUE(WaitFor([&] { return sink.Text().find("more words") != std::string::npos; }));
        EXPECT_EQ(Captured(), "first");
        setrlimit(RLIMIT_FSIZE, &saved);
        port.Feed("; the end");
        EXPECT_TRUE(WaitFor([&] { return Captured() == "first words, more words; the end"; }))
            << Captured();
    }
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(sink.Text(), "first words, more words; the end") << "no notice among the text";
    std::lock_guard lock(noticesMutex);
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_NE(notices[0].find("cannot be written: File too large"), std::string::npos)
        << notices[0];
    EXPECT_NE(notices[1].find("takes bytes again; the 18 bytes held"), std::string::npos)
        << notices[1];
    EXPECT_EQ(link.Capture().LostBytes(), 0u);
}
#endif

// The real download handler behind the loop: frames split across reads.
class DownloadLoopTest : public ReceiveLoopTest {
protected:
    void SetUp() override {
        ReceiveLoopTest::SetUp();
        link.SetImagePath(dir.WriteFile(
            "boot.sdl", Bytes{0x11, 0x01, 0xAA, 0x33, 0x00, 0x02, 0xBB, 0xCC, 0xDD, 0xEE}));
        Wire(link);
    }
    CStbLink link;
};

TEST_F(DownloadLoopTest, AFrameArrivingByteByByteIsAnsweredOnceAndTextShownOnce) {
    LoopRunner loop(link);
    const Bytes stream = {'b',  'o',  'o',  't',  0x02, 0x01, 0x03, 0x02, 0x02,
                          0x02, 0x00, 0x06, 0x00, 0x00, 0x00, 0x03, '!'};
    // As a slow line hands them over: each byte read on its own, well inside
    // the quiet time; the STB sends its next frame once it has the start's
    // acknowledgement (bytes sent before it would fall to its purge).
    const size_t startEnd = 6;
    for (size_t k = 0; k < stream.size(); ++k) {
        port.Feed(Bytes{stream[k]});
        ASSERT_TRUE(WaitFor([&] { return Captured().size() == k + 1; })) << "byte " << k;
        if (k == startEnd) {
            ASSERT_TRUE(WaitFor([&] { return port.Log() == "P|02010A03|"; })) << port.Log();
        }
    }
    ASSERT_TRUE(WaitFor([&] { return sink.Text().find('!') != std::string::npos; }));
    loop.Stop();
    EXPECT_EQ(sink.Text(), "boot\r\n<<STB_START>>\r\n<<IMAGE>> boot.sdl, 10 bytes, 7 segments, "
                           "sha256 d8f02dc04e2b\r\n<<DATA_REQUEST>> off = 6;len=2\r\n!");
    EXPECT_EQ(port.Log(), "P|02010A03|BBCC|");
    const std::string captured = Captured();
    EXPECT_EQ(Bytes(captured.begin(), captured.end()), stream);
}

TEST_F(DownloadLoopTest, AnUnfinishedFrameLeadsToTheRecoveryAfterTheLineWentQuiet) {
    link.SetQuietTime(150ms);
    LoopRunner loop(link);
    port.Feed(Bytes{0x02, 0x01, 0x03});
    ASSERT_TRUE(WaitFor([&] { return port.Log() == "P|02010A03|"; }));
    const int waitsBefore = port.Waits();
    port.Feed(Bytes{0x02}); // a frame that never ends
    ASSERT_TRUE(WaitFor([&] { return port.Purges() == 2; }));
    loop.Stop();
    EXPECT_EQ(sink.Text(), "\r\n<<STB_START>>\r\n<<IMAGE>> boot.sdl, 10 bytes, 7 segments, sha256 "
                           "d8f02dc04e2b\r\n<<Error Handle>>\r\n<<TIME_REQUEST>>");
    EXPECT_EQ(link.FailCount(), 0u);
    // Waiting for the quiet time is a wait, not a spin.
    EXPECT_LT(port.Waits() - waitsBefore, 10);
}

// The line closes (unplugged, or disconnected) while a frame is half way:
// no one is left to answer it, so it is neither judged damaged nor answered,
// and the next line's first frame is not parsed together with it.
TEST_F(DownloadLoopTest, AFrameCutOffByTheLineClosingIsDroppedUnanswered) {
    link.SetQuietTime(50ms);
    LoopRunner loop(link);
    port.Feed(Bytes{0x02, 0x01, 0x03, 0x02, 0x03}); // a start, then half a time request
    ASSERT_TRUE(WaitFor([&] { return Captured().size() == 5; }));
    // The start is answered while the line is still there.
    ASSERT_TRUE(WaitFor([&] { return port.Log() == "P|02010A03|"; })) << port.Log();
    port.m_open = false;
    // A round of the loop that began after the close, and has ended.
    const uint64_t rounds = link.LoopRounds();
    for (uint64_t more = 1; more <= 2; ++more) {
        link.SetMode(kLinkModeDownload); // wakes the loop
        ASSERT_TRUE(WaitFor([&] { return link.LoopRounds() >= rounds + more; }));
    }
    // Time passes on purpose: three times the quiet time, and nothing is judged.
    std::this_thread::sleep_for(150ms);

    port.m_open = true;
    port.Feed(Bytes{0x02, 0x01, 0x03});
    ASSERT_TRUE(WaitFor([&] { return port.Log() == "P|02010A03|P|02010A03|"; })) << port.Log();
    loop.Stop();
    EXPECT_EQ(sink.Text(), "\r\n<<STB_START>>\r\n<<IMAGE>> boot.sdl, 10 bytes, 7 segments, sha256 "
                           "d8f02dc04e2b\r\n<<STB_START>>\r\n<<IMAGE>> boot.sdl, 10 bytes, 7 "
                           "segments, sha256 d8f02dc04e2b");
    EXPECT_EQ(Captured(), std::string("\x02\x01\x03\x02\x03\x02\x01\x03", 8));
}

// Console text floods the line, a hand-over each millisecond of the engine's
// clock: once it has flooded for a while the loop stops waking for each
// hand-over and lets text gather (here for longer than the test lasts, so
// only a wake-up ends a gathering wait and no port wait is counted). A time
// request's STX ends the gathering: the text after it is read without a wake-up.
TEST_F(DownloadLoopTest, AConsoleFloodGathersUntilAFrameBegins) {
    std::atomic<int64_t> micros{0};
    link.SetClock([&] {
        return CStbLink::Clock::time_point(std::chrono::hours(1)) +
               std::chrono::microseconds(micros.load());
    });
    link.SetGatherLimit(60s);
    LoopRunner loop(link);
    std::string sent;
    const auto handOver = [&](const std::string& bytes, bool wake) {
        port.Feed(bytes);
        sent += bytes;
        if (wake) {
            link.SetMode(kLinkModeDownload); // ends a gathering wait
        }
        const bool read = WaitFor([&] { return Captured().size() == sent.size(); });
        micros += 1000;
        return read;
    };
    // Hand-overs until the run of text is a flood; the last one's wait gathers.
    const std::string text(25, 'x');
    const int toFlood = static_cast<int>(CReceiveWait::kFloodSpan / 1ms) + 1;
    ASSERT_GE(text.size() * toFlood, CReceiveWait::kFloodBytes);
    for (int k = 0; k < toFlood; ++k) {
        ASSERT_TRUE(handOver(text, false)) << "hand-over " << k << " before the flood";
    }
    const int waits = port.Waits();
    for (int k = 0; k < 5; ++k) {
        ASSERT_TRUE(handOver(text, true));
    }
    EXPECT_EQ(port.Waits(), waits) << "the flood's text was read without waiting on the port";

    ASSERT_TRUE(handOver(std::string("\x02\x03\x03", 3), true));
    ASSERT_TRUE(WaitFor([&] { return sink.Text().find("<<TIME_REQUEST>>") != std::string::npos; }));
    ASSERT_TRUE(handOver(text, false)) << "text after the frame is read at once";
    EXPECT_GT(port.Waits(), waits);
    loop.Stop();
    EXPECT_EQ(Captured(), sent);
}

TEST_F(DownloadLoopTest, AStopReleasesAStartWaitingForAFile) {
    // A prompt that blocks until the engine stops, as the file dialog does.
    class BlockingPrompt : public IFilePrompt {
    public:
        explicit BlockingPrompt(CStbLink& link) : m_link(link) {}
        FileAnswer RequestFile(const FileRequest&) override {
            asked = true;
            (void)WaitFor([&] { return m_link.StopRequested(); });
            return FileAnswer::Stopping();
        }
        std::atomic<bool> asked{false};

    private:
        CStbLink& m_link;
    } prompt(link);
    link.SetFilePrompt(&prompt);
    link.SetImagePath("");
    LoopRunner loop(link);
    port.Feed(Bytes{0x02, 0x01, 0x03});
    ASSERT_TRUE(WaitFor([&] { return prompt.asked.load(); }));
    EXPECT_TRUE(loop.Stop());
    EXPECT_EQ(port.Log(), "");
}

} // namespace
