#include "QueuedOutput.h"

#include <optional>

#include "FdTextSink.h"

CQueuedOutput::CQueuedOutput(CFdTextSink& sink, size_t bound, OutputPacing pacing)
    : m_shared(std::make_shared<Shared>(bound)), m_sink(sink) {
    if (!pacing.now) {
        pacing.now = [] { return OutputPacing::Clock::now(); };
    }
    m_writer = std::thread(Write, m_shared, std::ref(m_sink), std::move(pacing));
}

// A program that ends early (a port that does not open) still shows what
// it queued, if the reader takes it soon.
CQueuedOutput::~CQueuedOutput() {
    (void)Stop(std::chrono::milliseconds(500));
}

void CQueuedOutput::PutText(const char* text, int length) {
    if (length <= 0) {
        return;
    }
    bool wake = false;
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->queue.Push(text, static_cast<size_t>(length));
        // A writer that is writing finds the text when it is done, and a
        // pacing one when its period ends: only an idle writer, or a queue
        // half full, is worth a wake-up (a system call, a thread switch).
        wake = m_shared->idle || (m_shared->pacing && m_shared->Urgent());
        if (wake) {
            m_shared->idle = false;
            m_shared->pacing = false;
        }
    }
    if (wake) {
        m_shared->work.notify_one();
    }
}

void CQueuedOutput::Post(std::function<void()> action) {
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->queue.PushAction(std::move(action));
    }
    m_shared->work.notify_one();
}

bool CQueuedOutput::FinishLine(std::chrono::milliseconds limit) {
    CFdTextSink& sink = m_sink; // not this: a writer left behind may outlive it
    Post([&sink] { sink.FinishLine(); });
    return Flush(limit);
}

bool CQueuedOutput::Flush(std::chrono::milliseconds limit) {
    std::unique_lock lock(m_shared->mutex);
    return WaitIdle(lock, limit);
}

// The waiter hurries a pacing writer: what it waits for is written now.
bool CQueuedOutput::WaitIdle(std::unique_lock<std::mutex>& lock, std::chrono::milliseconds limit) {
    ++m_shared->hurry;
    m_shared->work.notify_one();
    const bool idle = m_shared->done.wait_for(lock, limit, [this] {
        return m_shared->ended || (m_shared->queue.Empty() && !m_shared->writing);
    });
    --m_shared->hurry;
    return idle;
}

bool CQueuedOutput::Stop(std::chrono::milliseconds limit) {
    if (!m_writer.joinable()) {
        return true;
    }
    bool ended = false;
    {
        std::unique_lock lock(m_shared->mutex);
        (void)WaitIdle(lock, limit);
        m_shared->stopping = true;
        // A writer between items sees the stop at once; one inside a write
        // that does not return is left behind.
        ended = !m_shared->writing;
    }
    m_shared->work.notify_one();
    if (ended) {
        m_writer.join();
    } else {
        m_writer.detach();
    }
    return ended;
}

uint64_t CQueuedOutput::TotalMissed() const {
    std::lock_guard lock(m_shared->mutex);
    return m_shared->queue.TotalMissed();
}

std::string CQueuedOutput::MissedLine(uint64_t bytes) {
    return "\r\n<<SCREEN MISSED " + std::to_string(bytes) +
           " BYTES>> output was held up; the capture file has them\r\n";
}

// The writer: one item at a time, the lock released while the sink writes.
// Items are written in rounds: a round starts with text after the pacing and
// goes on, without pacing, until the queue is empty.
void CQueuedOutput::Write(const std::shared_ptr<Shared>& shared, CFdTextSink& sink,
                          const OutputPacing& pacing) {
    std::unique_lock lock(shared->mutex);
    std::optional<OutputPacing::Clock::time_point> roundStart;
    bool inRound = false;
    for (;;) {
        if (shared->queue.Empty()) {
            inRound = false;
            shared->idle = true;
            shared->work.wait(lock, [&] { return shared->stopping || !shared->queue.Empty(); });
            shared->idle = false;
        }
        if (!inRound && !shared->stopping) {
            if (roundStart) {
                Pace(*shared, lock, pacing, *roundStart);
            }
            roundStart = pacing.now();
            inRound = true;
        }
        CTextQueue::Item item;
        if (shared->stopping || !shared->queue.Take(&item)) {
            break;
        }
        shared->writing = true;
        lock.unlock();
        WriteItem(item, sink);
        lock.lock();
        shared->writing = false;
        shared->done.notify_all();
    }
    shared->ended = true;
    shared->done.notify_all();
}

// Waits until a period has passed since the last round started. The wait is
// bounded by that period, whatever comes meanwhile, so text is never held
// longer than the eye would notice; and it ends at once for what must not
// wait (an action, a Flush or Stop, a queue half full), so the pacing never
// delays a message nor drops text that the bound would otherwise keep.
void CQueuedOutput::Pace(Shared& shared, std::unique_lock<std::mutex>& lock,
                         const OutputPacing& pacing, OutputPacing::Clock::time_point roundStart) {
    const auto elapsed = pacing.now() - roundStart;
    if (elapsed >= pacing.period || shared.Urgent()) {
        return; // text after a quiet moment goes out at once
    }
    shared.pacing = true;
    (void)shared.work.wait_for(lock, pacing.period - elapsed, [&] { return shared.Urgent(); });
    shared.pacing = false;
}

void CQueuedOutput::WriteItem(CTextQueue::Item& item, CFdTextSink& sink) {
    if (item.missedBefore > 0) {
        const std::string line = MissedLine(item.missedBefore);
        sink.PutText(line.data(), static_cast<int>(line.size()));
    }
    if (!item.text.empty()) {
        sink.PutText(item.text.data(), static_cast<int>(item.text.size()));
    }
    if (item.action) {
        item.action();
    }
}
