#pragma once
// Standard output without holding up the line: the engine's PutText only
// queues the text (CTextQueue, about 1 MiB) and a writer thread of this
// object writes it to the sink. When the reader stops (a pipe nobody reads, a
// terminal held with Ctrl-S), the receive loop goes on reading the line and
// answering the STB; the oldest screen text beyond the bound is dropped, and
// once output moves again one line says how many bytes the screen missed (the
// capture file has them all).
//
// During a flood the engine hands over text some 250 times a second; a write
// for each would make a terminal (and tmux in front of it) parse and redraw
// that often. So the writer paces itself: text that comes within a period of
// the last write waits until the period has passed and goes out with
// everything gathered meanwhile, in one write. Text after a quiet moment is
// written at once; an action (Post, FinishLine), Flush, Stop and a queue half
// full end the wait at once. PutText from the engine never wakes a pacing
// writer.
//
// PutText, Post and FinishLine may come from any thread. Stop ends the writer
// within a bound of time whatever the sink does.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "TextQueue.h"
#include "link/api/LinkHost.h"

class CFdTextSink;

// How the writer paces its writes while text keeps coming.
struct OutputPacing {
    using Clock = std::chrono::steady_clock;
    // The least time between two writes of text that keeps coming: about a
    // screen refresh, so the eye sees no lag.
    std::chrono::milliseconds period{16};
    // Where the writer reads the time (tests give their own); empty: Clock.
    std::function<Clock::time_point()> now;
};

class CQueuedOutput : public ITextSink {
public:
    static constexpr size_t kDefaultBound = 1024 * 1024;

    // sink: where the writer writes; it must outlive the writer (see Stop).
    explicit CQueuedOutput(CFdTextSink& sink, size_t bound = kDefaultBound,
                           OutputPacing pacing = {});
    ~CQueuedOutput() override;
    CQueuedOutput(const CQueuedOutput&) = delete;
    CQueuedOutput& operator=(const CQueuedOutput&) = delete;

    // Queues the bytes; never waits for the sink.
    void PutText(const char* text, int length) override;
    // Runs action on the writer, after the text queued before it.
    void Post(std::function<void()> action);
    // Ends the sink's open line once the text before has been written, and
    // waits up to limit for that, so that what the caller says next (on
    // standard error) comes after it. False when the wait ran out.
    bool FinishLine(std::chrono::milliseconds limit);
    // Waits up to limit until everything queued so far has been written.
    bool Flush(std::chrono::milliseconds limit);

    // Lets the writer write what is queued for up to limit, then ends it.
    // True when it wrote everything and ended; false when the sink was still
    // blocked: the writer is then left behind (detached, with its queue), and
    // the caller must end the process without going back to the sink.
    bool Stop(std::chrono::milliseconds limit);

    // Every byte dropped so far (any thread).
    uint64_t TotalMissed() const;

    // The line written where dropped text was: "\r\n<<SCREEN MISSED>> ...".
    static std::string MissedLine(uint64_t bytes);

private:
    struct Shared {
        explicit Shared(size_t bound) : queue(bound), fullEnough(std::max<size_t>(bound / 2, 1)) {}
        // Whether a pacing writer must write now.
        bool Urgent() const {
            return stopping || hurry > 0 || queue.Actions() > 0 || queue.HeldBytes() >= fullEnough;
        }
        std::mutex mutex;
        std::condition_variable work; // for the writer
        std::condition_variable done; // for those waiting on the writer
        CTextQueue queue;
        const size_t fullEnough; // held bytes that end the pacing
        int hurry = 0;           // callers waiting for the queue to be written
        bool idle = false;       // the writer waits for something to write
        bool pacing = false;     // the writer waits for the period to pass
        bool writing = false;    // the writer holds an item it has not finished
        bool stopping = false;
        bool ended = false;
    };
    static void Write(const std::shared_ptr<Shared>& shared, CFdTextSink& sink,
                      const OutputPacing& pacing);
    static void Pace(Shared& shared, std::unique_lock<std::mutex>& lock, const OutputPacing& pacing,
                     OutputPacing::Clock::time_point roundStart);
    static void WriteItem(CTextQueue::Item& item, CFdTextSink& sink);
    bool WaitIdle(std::unique_lock<std::mutex>& lock, std::chrono::milliseconds limit);

    std::shared_ptr<Shared> m_shared;
    CFdTextSink& m_sink;
    std::thread m_writer;
};
