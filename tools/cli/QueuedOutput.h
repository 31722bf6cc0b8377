#pragma once
// Standard output without holding up the line: the engine's PutText only
// queues the text (CTextQueue, about 1 MiB) and a writer thread of this
// object writes it to the sink. When the reader stops (a pipe nobody reads, a
// terminal held with Ctrl-S), the receive loop goes on reading the line and
// answering the STB; the oldest screen text beyond the bound is dropped, and
// once output moves again one line says how many bytes the screen missed (the
// capture file has them all).
//
// PutText, Post and FinishLine may come from any thread. Stop ends the writer
// within a bound of time whatever the sink does.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "TextQueue.h"
#include "link/api/LinkHost.h"

class CFdTextSink;

class CQueuedOutput : public ITextSink {
public:
    static constexpr size_t kDefaultBound = 1024 * 1024;

    // sink: where the writer writes; it must outlive the writer (see Stop).
    explicit CQueuedOutput(CFdTextSink& sink, size_t bound = kDefaultBound);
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
        explicit Shared(size_t bound) : queue(bound) {}
        std::mutex mutex;
        std::condition_variable changed;
        CTextQueue queue;
        bool writing = false; // the writer holds an item it has not finished
        bool stopping = false;
        bool ended = false;
    };
    static void Write(const std::shared_ptr<Shared>& shared, CFdTextSink& sink);
    bool WaitIdle(std::unique_lock<std::mutex>& lock, std::chrono::milliseconds limit);

    std::shared_ptr<Shared> m_shared;
    CFdTextSink& m_sink;
    std::thread m_writer;
};
