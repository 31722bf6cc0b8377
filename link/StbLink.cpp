#include "StbLink.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <unistd.h>

CStbLink::CStbLink() = default;

CStbLink::~CStbLink() {
    if (m_captureFd >= 0) {
        close(m_captureFd);
    }
}

CaptureOutcome CStbLink::OpenCapture(const std::string& path,
                                     const std::vector<NamedFile>& others) {
    if (m_captureFd >= 0) {
        close(m_captureFd);
        m_captureFd = -1;
    }
    std::vector<NamedFile> all = others;
    all.push_back(
        {Mode() == kLinkModeSerial ? "the serial-number list" : "the loader image", ImagePath()});
    const CaptureOutcome outcome = OpenCaptureFile(path, all, &m_captureFd);
    m_captureFailed = outcome.result != CaptureOutcome::Result::Opened;
    if (m_captureFailed) {
        Trace("\r\n<<CAPTURE FILE ERROR>> %s: %s; received bytes are not saved",
              outcome.path.c_str(), outcome.message.c_str());
    } else if (!outcome.message.empty()) {
        Trace("\r\n<<CAPTURE FILE>> %s", outcome.message.c_str());
    }
    return outcome;
}

void CStbLink::OpenCaptureOncePortOpens(const std::string& path, std::vector<NamedFile> others,
                                        std::function<void(const CaptureOutcome&)> told) {
    m_pendingCapture = PendingCapture{path, std::move(others), std::move(told)};
}

// Before the first byte is read from an open port, so none is missed.
void CStbLink::OpenPendingCapture() {
    if (!m_pendingCapture || m_pPort == nullptr || !m_pPort->IsOpen()) {
        return;
    }
    const PendingCapture pending = std::move(*m_pendingCapture);
    m_pendingCapture.reset();
    const CaptureOutcome outcome = OpenCapture(pending.path, pending.others);
    if (pending.told) {
        pending.told(outcome);
    }
}

// Straight to the file, no user-space buffer: a crash loses nothing already received.
void CStbLink::CaptureBytes(const uint8_t* data, uint32_t count) {
    uint32_t done = 0;
    while (m_captureFd >= 0 && done < count) {
        ssize_t written = write(m_captureFd, data + done, count - done);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            const int err = written < 0 ? errno : EIO;
            close(m_captureFd);
            m_captureFd = -1;
            if (!m_captureFailed) {
                m_captureFailed = true;
                Trace("\r\n<<CAPTURE FILE ERROR>> write failed: %s; received bytes are no "
                      "longer saved",
                      std::strerror(err));
            }
            return;
        }
        done += static_cast<uint32_t>(written);
    }
}

// Also called from a signal handler: an atomic store and two eventfd writes
// (on Linux; on Windows a console handler thread sets two events).
void CStbLink::RequestStop() {
    m_stop.store(true);
    if (ILinkPort* port = m_stopPort.load(); port != nullptr) {
        port->AbortWrites(); // a long write at a low speed must not hold up the stop
    }
    Wake();
}

// The flag is set after the signal, so a drain that misses it leaves the
// event set: the next wait returns at once and that idle round drains it. A
// wake is never lost, and a loop busy with bytes clears the event only when
// it was woken.
void CStbLink::Wake() {
    if (m_wake.Valid()) {
        m_wake.Signal();
        m_wakePending.store(true);
    }
}

// A waker stopped between its signal and its flag leaves the event set with
// no flag: the next round then reads nothing from the port, and force
// clears it, so the loop goes round at most once more, never on and on.
void CStbLink::DrainWake(bool force) {
    if (m_wakePending.exchange(false) || force) {
        m_wake.Clear();
    }
}

void CStbLink::SetMode(LinkMode mode) {
    m_mode.store(mode == kLinkModeSerial ? kLinkModeSerial : kLinkModeDownload);
    // Bytes already held are parsed by the new mode's handler at once.
    m_reparse.store(true);
    Wake();
}

bool CStbLink::SetPath(LinkMode mode, const std::string& path) {
    if (path.size() >= kPathSize || path.find('\0') != std::string::npos) {
        return false;
    }
    std::lock_guard lock(m_pathMutex);
    std::memcpy(m_paths[mode == kLinkModeSerial ? 1 : 0], path.c_str(), path.size() + 1);
    return true;
}

std::string CStbLink::Path(LinkMode mode) const {
    std::lock_guard lock(m_pathMutex);
    return m_paths[mode == kLinkModeSerial ? 1 : 0];
}

void CStbLink::Trace(const char* format, ...) {
    char line[512];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (n <= 0 || m_pView == nullptr) {
        return;
    }
    n = std::min(n, static_cast<int>(sizeof line) - 1);
    m_pView->PutText(line, n);
}

// Nothing here sleeps: after a pass the loop reads again at once while the
// driver had more than fitted, and otherwise waits for the port, a wake-up,
// or the moment an unfinished frame is to be judged.
void CStbLink::RunReceiveLoop() {
    while (!m_stop.load()) {
        m_loopRounds.fetch_add(1, std::memory_order_relaxed);
        bool drained = true;
        const uint32_t n = ReadPort(&drained);
        if (n == 0 && m_rxCount > 0 && m_pPort != nullptr && !m_pPort->IsOpen()) {
            // Held bytes have had their pass: an unfinished frame of a line
            // that has closed (unplugged, or disconnected). No one is left to
            // answer, and the next line's bytes must not be parsed with it.
            DropHeldBytes();
        }
        const bool due = m_retryAt && Now() >= *m_retryAt;
        const bool reparse = m_reparse.exchange(false);
        if (m_rxCount > 0 && (n > 0 || due || reparse)) {
            RunPass();
            if (!drained) {
                continue; // more is queued: read again at once
            }
        }
        WaitForWork(n == 0);
    }
}

uint32_t CStbLink::ReadPort(bool* drained) {
    if (m_pPort == nullptr) {
        return 0;
    }
    NotePortState();
    OpenPendingCapture();
    std::lock_guard lock(m_hBufMutex);
    const uint32_t room = kRxBufSize - m_rxCount;
    if (room == 0) {
        *drained = false;
        return 0; // full: the bytes wait in the driver until a pass frees room
    }
    const uint32_t n = std::min(m_pPort->Read(m_rxBuf + m_rxCount, room), room);
    *drained = n < room;
    if (n > 0) {
        CaptureBytes(m_rxBuf + m_rxCount, n);
        m_rxCount += n;
        m_lastRxTime = Now();
    }
    return n;
}

// Listeners hear of each change of the port's state once, seen from the loop.
void CStbLink::NotePortState() {
    const bool open = m_pPort->IsOpen();
    if (open == m_portWasOpen) {
        return;
    }
    m_portWasOpen = open;
    const PortEventKind kind = open ? PortEventKind::Opened : PortEventKind::Closed;
    const std::string detail = open ? PortName() : std::string();
    Tell([&](ILinkEvents& l) { l.OnPortEvent(kind, detail); });
}

void CStbLink::DropHeldBytes() {
    std::lock_guard lock(m_hBufMutex);
    m_rxCount = 0;
    m_retryAt.reset();
}

void CStbLink::RunPass() {
    m_retryAt.reset();
    uint32_t len = 0;
    {
        std::lock_guard lock(m_hBufMutex);
        len = m_rxCount;
    }
    const uint32_t pos = Mode() == kLinkModeSerial ? HandleSerialFrames(m_rxBuf, len)
                                                   : HandleDownloadFrames(m_rxBuf, len);
    // Everything before the returned position has been shown or answered.
    const uint32_t consumed = std::min(pos, len);
    {
        std::lock_guard lock(m_hBufMutex);
        std::memmove(m_rxBuf, m_rxBuf + consumed, m_rxCount - consumed);
        m_rxCount -= consumed;
    }
    Tell([](ILinkEvents& l) { l.OnPassDone(); });
}

void CStbLink::WaitForWork(bool idleRound) {
    int timeoutMs = -1;
    if (m_retryAt) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*m_retryAt - Now()).count();
        timeoutMs = static_cast<int>(std::clamp<long long>(left, 0, 60000));
    }
    bool full = false;
    {
        std::lock_guard lock(m_hBufMutex);
        full = m_rxCount >= kRxBufSize;
    }
    if (m_pPort != nullptr && !full) {
        if (m_pPort->WaitForInput(timeoutMs, m_wake.Handle()) < 0) {
            const std::string why = m_pPort->ErrorText();
            Trace("\r\n<<PORT LOST>> %s", why.c_str());
            m_portWasOpen = false;
            Tell([&](ILinkEvents& l) { l.OnPortEvent(PortEventKind::Lost, why); });
        }
    } else {
        // Without a port, or with a full buffer, only a stop, a mode change or
        // the deadline of a held frame can bring new work.
        (void)m_wake.Wait(timeoutMs);
    }
    DrainWake(idleRound);
}

void CStbLink::ShowText(const uint8_t* data, uint32_t count) {
    // One call for the run: the view takes the bytes in order, one cell each.
    if (count == 0) {
        return;
    }
    if (m_pView != nullptr) {
        m_pView->PutText(reinterpret_cast<const char*>(data), static_cast<int>(count));
    }
    Tell([&](ILinkEvents& l) { l.OnText(data, count); });
}

uint32_t CStbLink::HoldUnfinished(uint32_t pos) {
    ++m_failCount;
    m_retryAt = m_lastRxTime + m_quiet;
    return pos;
}

void CStbLink::PurgeLine() {
    if (m_pPort == nullptr) {
        return;
    }
    // Bounded: a line that keeps sending is purged after a few reads all the same.
    uint8_t held[4096];
    uint32_t drained = 0;
    for (int reads = 0; reads < 64; ++reads) {
        const uint32_t n = std::min<uint32_t>(m_pPort->Read(held, sizeof held), sizeof held);
        CaptureBytes(held, n);
        drained += n;
        if (n < sizeof held) {
            break;
        }
    }
    m_pPort->Purge();
    Tell([&](ILinkEvents& l) { l.OnPurge(drained); });
}

bool CStbLink::SendStartAck(uint8_t code) {
    if (m_pPort == nullptr) {
        return true;
    }
    PurgeLine();
    const uint8_t ack[4] = {frame::kStx, frame::kCmdStart, code, frame::kEtx};
    return WriteReply(ack, sizeof ack, "start acknowledgement");
}

bool CStbLink::WriteReply(const void* bytes, uint32_t length, const char* what) {
    if (m_pPort == nullptr || length == 0) {
        return true;
    }
    const WriteResult result = m_pPort->Write(bytes, length);
    Tell([&](ILinkEvents& l) {
        l.OnWrite(static_cast<const uint8_t*>(bytes), length, what, result);
    });
    if (result.Complete(length)) {
        return true;
    }
    Trace("\r\n<<WRITE FAILED>> %u of %u bytes: %s (%s)", std::min(result.written, length), length,
          WriteFaultText(result).c_str(), what);
    return false;
}

bool CStbLink::AskForFile(LinkMode mode, const std::string& reason) {
    if (m_stop.load()) {
        return false;
    }
    if (m_pFileBar == nullptr) {
        Trace("\r\n<<NO FILE>> %s", reason.c_str());
        return false;
    }
    const FileAnswer answer = m_pFileBar->RequestFile(FileRequest{mode, Path(mode), reason});
    if (m_stop.load() || answer.kind == FileAnswer::Kind::Stopping) {
        return false;
    }
    if (answer.kind == FileAnswer::Kind::Cancelled) {
        // "Not now": the STB repeats its start frame, and that one asks again.
        Trace("\r\n<<NO FILE>> %s: cancelled; this start frame is not answered", reason.c_str());
        return false;
    }
    if (!SetPath(mode, answer.path)) {
        Trace("\r\n<<NO FILE>> %.60s...: longer than %u characters; this start frame is not "
              "answered",
              answer.path.c_str(), kPathSize - 1);
        return false;
    }
    return true;
}
