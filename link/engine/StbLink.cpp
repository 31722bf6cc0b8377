#include "StbLink.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "DownloadScanner.h"
#include "SerialScanner.h"

CStbLink::CStbLink() = default;

CStbLink::~CStbLink() = default;

CaptureOutcome CStbLink::OpenCapture(const std::string& path,
                                     const std::vector<NamedFile>& others) {
    m_capture.Close();
    std::vector<NamedFile> all = others;
    all.push_back(
        {Mode() == kLinkModeSerial ? "the serial-number list" : "the loader image", ImagePath()});
    int fd = -1;
    const CaptureOutcome outcome = OpenCaptureFile(path, all, &fd);
    if (fd >= 0) {
        m_capture.Attach(fd, outcome.path);
    }
    if (outcome.result != CaptureOutcome::Result::Opened) {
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

// A file that stops taking bytes (a full disk) has them held until it takes
// them again; see CaptureWriter.h.
void CStbLink::CaptureBytes(const uint8_t* data, uint32_t count) {
    m_capture.Write(data, count);
}

// Any thread: the window's, dvkova-cli's main thread once a signal has woken
// it, or its console prompt. An atomic store and wake-ups, nothing that waits.
void CStbLink::RequestStop() {
    m_stop.store(true);
    if (ILinkPort* port = m_stopPort.load(); port != nullptr) {
        port->AbortWrites(); // a long write at a low speed must not hold up the stop
    }
    m_wait.Wake();
}

void CStbLink::SetMode(LinkMode mode) {
    m_mode.store(mode == kLinkModeSerial ? kLinkModeSerial : kLinkModeDownload);
    // Bytes already held are parsed by the new mode's handler at once.
    m_wait.AskPass();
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
    m_traceOpen.store(true);
}

// After a pass the loop reads again at once while the driver had more than
// fitted; otherwise it waits (ReceiveWait.h).
void CStbLink::RunReceiveLoop() {
    while (!m_stop.load()) {
        m_loopRounds.fetch_add(1, std::memory_order_relaxed);
        WriteTypedKeys();
        bool drained = true;
        const uint32_t n = ReadPort(&drained);
        if (n == 0 && m_rxCount > 0 && m_pPort != nullptr && !m_pPort->IsOpen()) {
            // Held bytes have had their pass: an unfinished frame of a line
            // that has closed (unplugged, or disconnected). No one is left to
            // answer, and the next line's bytes must not be parsed with it.
            DropHeldBytes();
        }
        const bool due = m_wait.TakePassDue(); // a mode change, or a held frame's deadline
        if (m_rxCount > 0 && (n > 0 || due)) {
            RunPass();
            if (!drained || !m_backlog.empty()) {
                continue; // more is queued, or came while a prompt waited: read again at once
            }
        }
        WaitForWork();
    }
}

uint32_t CStbLink::ReadPort(bool* drained) {
    if (!m_backlog.empty()) {
        return TakeBacklog(drained);
    }
    if (m_pPort == nullptr) {
        return 0;
    }
    NotePortState();
    OpenPendingCapture();
    std::lock_guard lock(m_rxMutex);
    const uint32_t room = kRxBufSize - m_rxCount;
    if (room == 0) {
        *drained = false;
        return 0; // full: the bytes wait in the driver until a pass frees room
    }
    const uint32_t n = std::min(m_pPort->Read(m_rxBuf + m_rxCount, room), room);
    *drained = n < room;
    m_wait.NoteRead(n, std::memchr(m_rxBuf + m_rxCount, frame::kStx, n) != nullptr);
    if (n > 0) {
        CaptureBytes(m_rxBuf + m_rxCount, n);
        m_rxCount += n;
        m_lastRxTime = Now();
    }
    return n;
}

// What came while the file prompt waited, already in the capture file and
// with its text shown, is parsed before anything newer is read.
uint32_t CStbLink::TakeBacklog(bool* drained) {
    std::lock_guard lock(m_rxMutex);
    const auto n =
        static_cast<uint32_t>(std::min<size_t>(kRxBufSize - m_rxCount, m_backlog.size()));
    std::copy_n(m_backlog.begin(), n, m_rxBuf + m_rxCount);
    m_backlog.erase(m_backlog.begin(), m_backlog.begin() + n);
    m_rxCount += n;
    *drained = m_backlog.empty();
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
    std::lock_guard lock(m_rxMutex);
    m_rxCount = 0;
    m_wait.ForgetDeadline();
}

void CStbLink::RunPass() {
    m_wait.ForgetDeadline();
    uint32_t len = 0;
    {
        std::lock_guard lock(m_rxMutex);
        len = m_rxCount;
    }
    const uint32_t pos = Mode() == kLinkModeSerial ? HandleSerialFrames(m_rxBuf, len)
                                                   : HandleDownloadFrames(m_rxBuf, len);
    // Everything before the returned position has been shown or answered.
    const uint32_t consumed = std::min(pos, len);
    {
        std::lock_guard lock(m_rxMutex);
        std::memmove(m_rxBuf, m_rxBuf + consumed, m_rxCount - consumed);
        m_rxCount -= consumed;
    }
    Tell([](ILinkEvents& l) { l.OnPassDone(); });
}

bool CStbLink::SendKeys(const void* bytes, size_t count) {
    if (count == 0) {
        return true;
    }
    if (!m_typedKeys.Push(bytes, count)) {
        return false;
    }
    m_wait.Wake();
    return true;
}

void CStbLink::WriteTypedKeys() {
    if (m_typedKeys.Empty()) {
        return;
    }
    const std::string keys = m_typedKeys.TakeAll();
    if (m_pPort == nullptr || !m_pPort->IsOpen()) {
        return; // nobody to type to
    }
    (void)WriteReply(keys.data(), static_cast<uint32_t>(keys.size()), AnswerKind::TypedKeys,
                     "TYPED KEYS");
}

// With a full buffer the port is not watched: only a stop, a mode change or
// the deadline of a held frame can bring work the loop can do.
void CStbLink::WaitForWork() {
    uint32_t held = 0;
    {
        std::lock_guard lock(m_rxMutex);
        held = m_rxCount;
    }
    ILinkPort* watched = held < kRxBufSize ? m_pPort : nullptr;
    if (m_wait.Wait(watched, held > 0) < 0) {
        const std::string why = m_pPort->ErrorText();
        Trace("\r\n<<PORT LOST>> %s", why.c_str());
        m_portWasOpen = false;
        Tell([&](ILinkEvents& l) { l.OnPortEvent(PortEventKind::Lost, why); });
    }
}

void CStbLink::ShowText(const uint8_t* data, uint32_t count) {
    // One call for the run: the view takes the bytes in order, one cell each.
    if (count == 0) {
        return;
    }
    if (m_pView != nullptr) {
        if (m_traceOpen.exchange(false) && data[0] != '\r' && data[0] != '\n') {
            m_pView->PutText("\r\n", 2);
        }
        m_pView->PutText(reinterpret_cast<const char*>(data), static_cast<int>(count));
    }
    Tell([&](ILinkEvents& l) { l.OnText(data, count); });
}

uint32_t CStbLink::HoldUnfinished(uint32_t pos) {
    ++m_failCount;
    m_wait.JudgeAt(m_lastRxTime + m_quiet);
    return pos;
}

// The answers already written go out first, then everything the driver
// holds is read into the capture file (a read that finds nothing ends it),
// and only then is the input flushed: the purge loses no byte the STB sent.
// The drained bytes are not frames to answer, but their console text is
// shown once the pass that purged is done, so the screen keeps the line's order.
void CStbLink::PurgeLine() {
    if (m_pPort == nullptr) {
        return;
    }
    m_pPort->WaitSent();
    // What came while a file prompt waited came before this purge too: its
    // text has been shown, its frames are not answered.
    m_backlog.clear();
    uint8_t held[4096];
    uint32_t drained = 0;
    // Bounded: a driver holds far less, so a line that keeps sending is
    // purged after this much all the same.
    while (drained < kMaxDrain && !m_stop.load()) {
        const uint32_t n = std::min<uint32_t>(m_pPort->Read(held, sizeof held), sizeof held);
        if (n > 0) {
            CaptureBytes(held, n);
            m_drainedText.insert(m_drainedText.end(), held, held + n);
            drained += n;
            continue;
        }
        // A tty moves what it took from the line into its read queue a moment
        // later: the queue is empty only when it stays so for that moment.
        if (m_pPort->WaitForInput(kDrainSettleMs, kNoWake) <= 0) {
            break;
        }
    }
    m_pPort->Purge();
    Tell([&](ILinkEvents& l) { l.OnPurge(drained); });
}

// The console text of the bytes a purge drained. Frames among them are not
// answered (the purge means the STB starts afresh) and not shown, as frames
// never are; the line counts as quiet, so every byte is decided now.
void CStbLink::ShowDrainedText() {
    const std::vector<uint8_t> bytes = std::move(m_drainedText);
    m_drainedText.clear();
    const auto length = static_cast<uint32_t>(bytes.size());
    uint32_t pos = 0;
    while (pos < length) {
        const FrameEvent event = Mode() == kLinkModeSerial
                                     ? ScanSerial(bytes.data(), length, pos, true, EraseKey() != 0)
                                     : ScanDownload(bytes.data(), length, pos, true);
        if (event.kind == FrameEventKind::Text) {
            ShowText(bytes.data() + pos, event.length);
        }
        pos += std::max<uint32_t>(event.length, 1);
    }
}

bool CStbLink::SendStartAck(uint8_t code) {
    if (m_pPort == nullptr) {
        return true;
    }
    PurgeLine();
    const uint8_t ack[4] = {frame::kStx, frame::kCmdStart, code, frame::kEtx};
    return WriteReply(ack, sizeof ack, AnswerKind::StartAck, "start acknowledgement");
}

bool CStbLink::WriteReply(const void* bytes, uint32_t length, AnswerKind kind, const char* label) {
    if (m_pPort == nullptr || length == 0) {
        return true;
    }
    const WriteResult result = m_pPort->Write(bytes, length);
    Tell([&](ILinkEvents& l) {
        l.OnWrite(kind, static_cast<const uint8_t*>(bytes), length, result);
    });
    if (result.Complete(length)) {
        return true;
    }
    Trace("\r\n<<WRITE FAILED>> %u of %u bytes: %s (%s)", std::min(result.written, length), length,
          WriteFaultText(result).c_str(), label);
    return false;
}

bool CStbLink::AskForFile(LinkMode mode, const std::string& reason) {
    if (m_stop.load()) {
        return false;
    }
    if (m_pFilePrompt == nullptr) {
        Trace("\r\n<<NO FILE>> %s", reason.c_str());
        return false;
    }
    const FileAnswer answer = AskWhileReading(FileRequest{mode, Path(mode), reason});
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
