#include "QueuedOutput.h"

#include "FdTextSink.h"

CQueuedOutput::CQueuedOutput(CFdTextSink& sink, size_t bound)
    : m_shared(std::make_shared<Shared>(bound)), m_sink(sink) {
    m_writer = std::thread(Write, m_shared, std::ref(m_sink));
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
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->queue.Push(text, static_cast<size_t>(length));
    }
    m_shared->changed.notify_all();
}

void CQueuedOutput::Post(std::function<void()> action) {
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->queue.PushAction(std::move(action));
    }
    m_shared->changed.notify_all();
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

bool CQueuedOutput::WaitIdle(std::unique_lock<std::mutex>& lock, std::chrono::milliseconds limit) {
    return m_shared->changed.wait_for(lock, limit, [this] {
        return m_shared->ended || (m_shared->queue.Empty() && !m_shared->writing);
    });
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
    m_shared->changed.notify_all();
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
void CQueuedOutput::Write(const std::shared_ptr<Shared>& shared, CFdTextSink& sink) {
    std::unique_lock lock(shared->mutex);
    for (;;) {
        shared->changed.wait(lock, [&] { return shared->stopping || !shared->queue.Empty(); });
        CTextQueue::Item item;
        if (shared->stopping || !shared->queue.Take(&item)) {
            break;
        }
        shared->writing = true;
        lock.unlock();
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
        lock.lock();
        shared->writing = false;
        shared->changed.notify_all();
    }
    shared->ended = true;
    shared->changed.notify_all();
}
