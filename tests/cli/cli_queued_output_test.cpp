// The writer between the engine and standard output, as a terminal sees it:
// text that keeps coming is gathered into few writes, while text after a
// quiet moment and everything that must not wait goes out at once.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>

#include "FdTextSink.h"
#include "QueuedOutput.h"
#include "support/Deadline.h"
#include "support/WaitFor.h"

namespace {

// A sink that keeps what it is given and counts the writes; the bytes go on
// to /dev/null, so the line bookkeeping (FinishLine) is the real one.
class CountingTextSink : public CFdTextSink {
public:
    CountingTextSink() : CountingTextSink(open("/dev/null", O_WRONLY | O_CLOEXEC)) {}
    ~CountingTextSink() override { close(m_null); }

    void PutText(const char* text, int length) override {
        {
            std::lock_guard lock(m_mutex);
            m_written.append(text, static_cast<size_t>(length));
            ++m_writes;
        }
        CFdTextSink::PutText(text, length);
    }
    std::string Written() const {
        std::lock_guard lock(m_mutex);
        return m_written;
    }
    int Writes() const {
        std::lock_guard lock(m_mutex);
        return m_writes;
    }

private:
    explicit CountingTextSink(int fd) : CFdTextSink(fd), m_null(fd) {}

    int m_null;
    mutable std::mutex m_mutex;
    std::string m_written;
    int m_writes = 0;
};

// A clock that moves only when the test moves it.
class ManualClock {
public:
    OutputPacing::Clock::time_point Now() const { return m_start + m_passed.load(); }
    void Advance(std::chrono::milliseconds by) { m_passed.store(m_passed.load() + by); }

private:
    const OutputPacing::Clock::time_point m_start = OutputPacing::Clock::now();
    std::atomic<std::chrono::milliseconds> m_passed{std::chrono::milliseconds(0)};
};

// A period far longer than any test: text the writer holds for the pacing
// shows up only when something ends the pacing.
constexpr std::chrono::milliseconds kHoldingPeriod = std::chrono::hours(1);

OutputPacing PacingOn(const ManualClock& clock) {
    return OutputPacing{kHoldingPeriod, [&clock] { return clock.Now(); }};
}

void Put(CQueuedOutput& output, const std::string& text) {
    output.PutText(text.data(), static_cast<int>(text.size()));
}

// Puts text and waits until the writer has written it alone.
bool PutAndSeeItWritten(CQueuedOutput& output, const CountingTextSink& sink,
                        const std::string& text) {
    const int before = sink.Writes();
    Put(output, text);
    return WaitFor([&] { return sink.Writes() == before + 1; });
}

} // namespace

TEST(QueuedOutput, TextThatKeepsComingIsGatheredIntoOneWrite) {
    CountingTextSink sink;
    ManualClock clock;
    CQueuedOutput output(sink, CQueuedOutput::kDefaultBound, PacingOn(clock));
    ASSERT_TRUE(PutAndSeeItWritten(output, sink, "first\r\n"));

    // The engine's passes come a few milliseconds apart, each with a little
    // text: a writer woken by each would write each.
    std::string expected = "first\r\n";
    for (int pass = 0; pass < 20; ++pass) {
        const std::string text = "console line " + std::to_string(pass) + "\r\n";
        Put(output, text);
        expected += text;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(output.Flush(kGenerousWait)) << "a Flush waited for the pacing";
    EXPECT_EQ(sink.Writes(), 2);
    EXPECT_EQ(sink.Written(), expected);
    EXPECT_EQ(output.TotalMissed(), 0u);
}

TEST(QueuedOutput, TextAfterAQuietMomentIsWrittenAtOnce) {
    CountingTextSink sink;
    ManualClock clock;
    CQueuedOutput output(sink, CQueuedOutput::kDefaultBound, PacingOn(clock));
    // The first text of all, then text a period after the last write: each
    // is written with nothing to hurry the writer.
    EXPECT_TRUE(PutAndSeeItWritten(output, sink, "U-Boot 2019.07\r\n"));
    clock.Advance(kHoldingPeriod + std::chrono::milliseconds(1));
    EXPECT_TRUE(PutAndSeeItWritten(output, sink, "login: "));
    EXPECT_EQ(sink.Written(), "U-Boot 2019.07\r\nlogin: ");
}

TEST(QueuedOutput, WhatMustNotWaitEndsThePacingWithTheTextInOrder) {
    const std::string held = "held\r\nopen";
    const struct {
        const char* name;
        std::string written;
    } cases[] = {
        {"FinishLine", "first" + held + "\n"},
        {"Flush", "first" + held},
        {"Post", "first" + held},
        {"Stop", "first" + held},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CountingTextSink sink;
        ManualClock clock;
        CQueuedOutput output(sink, CQueuedOutput::kDefaultBound, PacingOn(clock));
        ASSERT_TRUE(PutAndSeeItWritten(output, sink, "first"));
        Put(output, held); // within the period: held for the pacing

        const std::string name = c.name;
        if (name == "FinishLine") {
            EXPECT_TRUE(output.FinishLine(kGenerousWait));
        } else if (name == "Flush") {
            EXPECT_TRUE(output.Flush(kGenerousWait));
        } else if (name == "Post") {
            std::mutex mutex;
            std::string seenByAction;
            std::atomic<bool> ran{false};
            output.Post([&] {
                std::lock_guard lock(mutex);
                seenByAction = sink.Written();
                ran = true;
            });
            ASSERT_TRUE(WaitFor([&] { return ran.load(); })) << "the action waited for the pacing";
            std::lock_guard lock(mutex);
            EXPECT_EQ(seenByAction, c.written) << "the action ran before the text queued before it";
        } else {
            EXPECT_TRUE(output.Stop(kGenerousWait));
        }
        EXPECT_EQ(sink.Written(), c.written);
    }
}

TEST(QueuedOutput, AQueueHalfFullIsWrittenWithoutWaitingForThePacingNorDroppingText) {
    CountingTextSink sink;
    ManualClock clock;
    CQueuedOutput output(sink, 64, PacingOn(clock));
    ASSERT_TRUE(PutAndSeeItWritten(output, sink, "first"));
    Put(output, std::string(20, 'a')); // under half the bound: held
    EXPECT_TRUE(PutAndSeeItWritten(output, sink, std::string(20, 'b')))
        << "a queue half full waited for the pacing";
    EXPECT_EQ(sink.Written(), "first" + std::string(20, 'a') + std::string(20, 'b'));
    EXPECT_EQ(output.TotalMissed(), 0u);
}
