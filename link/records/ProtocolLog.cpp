/*
 * Collects one text line per link event in a memory buffer and appends them to a file in batches.
 * Listener calls check m_active without the lock, then take m_mutex, word the event through
 * LogLines and call Add. The write itself happens at the end of a pass, on a port event, when
 * console text has grown the buffer to a limit, or on request. A failed write drops the file and
 * clears the flag, and logging stays off until SetFile succeeds again.
 */
#include "ProtocolLog.h"

#include "LogLines.h"

// view is kept as a plain pointer and must outlive the log, whose destructor flushes and may still
// report a failed write to it.
CProtocolLog::CProtocolLog(ITextSink* view, EventClock clock)
    : m_view(view), m_clock(std::move(clock)) {
    ReadTimeZone();
}

CProtocolLog::~CProtocolLog() {
    Flush();
}

// The new file is opened before the lock is taken, so a slow open never
// holds the engine up; a file that will not open leaves the old one in use.
std::string CProtocolLog::SetFile(const std::string& path, const std::vector<NamedFile>& others) {
    auto next = std::make_unique<CAppendFile>();
    if (const std::string why = next->Open(path, others); !why.empty()) {
        return why;
    }
    std::lock_guard lock(m_mutex);
    // Runs while m_file is still the old file, so the old lines land there. A failure here clears
    // m_active, so the flag must be set after this call, not before.
    FlushLocked();
    m_file = std::move(next);
    m_active.store(true);
    Add("--", "protocol log opened");
    FlushLocked();
    return {};
}

std::string CProtocolLog::File() const {
    std::lock_guard lock(m_mutex);
    return m_file ? m_file->Path() : std::string();
}

void CProtocolLog::Flush() {
    std::lock_guard lock(m_mutex);
    FlushLocked();
}

void CProtocolLog::FlushLocked() {
    // A listener may see m_active set and then wait for the mutex while a failed write drops the
    // file; the line it adds then has nowhere to go and is discarded here.
    if (m_buffer.empty() || !m_file) {
        m_buffer.clear();
        return;
    }
    const std::string why = m_file->Append(m_buffer);
    // Cleared whether or not the write worked: lines that failed are dropped, not tried again.
    m_buffer.clear();
    if (why.empty()) {
        return;
    }
    // Said once; the log stops rather than fail on every pass.
    if (m_view != nullptr) {
        const std::string line =
            "\r\n<<PROTOCOL LOG ERROR>> " + m_file->Path() + ": " + why + "; the log stops";
        // Called with m_mutex held, so the sink must not call back into Flush, File or SetFile,
        // which lock it too.
        m_view->PutText(line.data(), static_cast<int>(line.size()));
    }
    m_file.reset();
    m_active.store(false);
}

void CProtocolLog::Add(const char* direction, const std::string& words) {
    // The time is taken when the line is added, so a later write does not shift it.
    m_buffer += FormatLocalTime(m_clock.Wall(), true);
    m_buffer += ' ';
    m_buffer += direction;
    m_buffer += ' ';
    m_buffer += words;
    m_buffer += '\n';
}

void CProtocolLog::OnFrame(LinkMode mode, const FrameEvent& event, const uint8_t* bytes) {
    if (!m_active.load(std::memory_order_relaxed)) {
        return;
    }
    std::lock_guard lock(m_mutex);
    Add("<-", DescribeFrame(mode, event, bytes));
}

void CProtocolLog::OnText(const uint8_t* text, uint32_t length) {
    if (!m_active.load(std::memory_order_relaxed)) {
        return;
    }
    std::lock_guard lock(m_mutex);
    for (const std::string& line :
         QuoteConsoleText(std::string_view(reinterpret_cast<const char*>(text), length))) {
        Add("<-", line);
    }
    // Tested once per call, after all its lines are in, so the buffer can pass kFlushAt by one
    // call's text, in which a single byte may take four characters as \xNN.
    if (m_buffer.size() >= kFlushAt) {
        FlushLocked();
    }
}

void CProtocolLog::OnDamaged(LinkMode, const uint8_t* bytes, uint32_t count,
                             NotFrameReason reason) {
    if (!m_active.load(std::memory_order_relaxed)) {
        return;
    }
    std::lock_guard lock(m_mutex);
    Add("<-", DescribeDamaged(bytes, count, reason));
}

void CProtocolLog::OnRecovery() {
    if (!m_active.load(std::memory_order_relaxed)) {
        return;
    }
    std::lock_guard lock(m_mutex);
    Add("--", "recovery");
}

void CProtocolLog::OnPurge(uint32_t drained) {
    if (!m_active.load(std::memory_order_relaxed)) {
        return;
    }
    std::lock_guard lock(m_mutex);
    Add("--", "purge (" + std::to_string(drained) + " bytes drained to the capture)");
}

void CProtocolLog::OnWrite(AnswerKind kind, const uint8_t* bytes, uint32_t length,
                           const WriteResult& result) {
    if (!m_active.load(std::memory_order_relaxed)) {
        return;
    }
    std::lock_guard lock(m_mutex);
    Add("->", DescribeAnswer(kind, bytes, length, result));
}

void CProtocolLog::OnImage(const ImageIdentity& image, bool changed) {
    if (!m_active.load(std::memory_order_relaxed)) {
        return;
    }
    std::lock_guard lock(m_mutex);
    Add("--", std::string(changed ? "image changed: " : "image ") + image.name + ", " +
                  std::to_string(image.size) + " bytes, " + std::to_string(image.segments) +
                  " segments, SHA-256 " + image.sha256);
}

void CProtocolLog::OnSerialRecord(const std::string& record, size_t ordinal, size_t total) {
    if (!m_active.load(std::memory_order_relaxed)) {
        return;
    }
    std::lock_guard lock(m_mutex);
    Add("--", "serial record " + record + " (" + std::to_string(ordinal) + " of " +
                  std::to_string(total) + ")");
}

void CProtocolLog::OnPortEvent(PortEventKind kind, const std::string& detail) {
    if (!m_active.load(std::memory_order_relaxed)) {
        return;
    }
    std::lock_guard lock(m_mutex);
    switch (kind) {
    case PortEventKind::Opened:
        Add("--", "port opened " + detail);
        break;
    case PortEventKind::Closed:
        Add("--", "port closed");
        break;
    case PortEventKind::Lost:
        Add("--", "port lost: " + detail);
        break;
    }
    FlushLocked();
}

void CProtocolLog::OnPassDone() {
    if (!m_active.load(std::memory_order_relaxed)) {
        return;
    }
    std::lock_guard lock(m_mutex);
    FlushLocked();
}
