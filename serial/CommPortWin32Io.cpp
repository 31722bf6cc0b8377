// CCommPort on Windows: the worker's operations on the open device. Each one
// registers itself (BeginUse) so that Close waits for it instead of closing
// the handle under it, and each wait also watches the cancel event so that
// Close never waits long. No wait relies on the driver's time-outs.

#include "CommPortWin32Io.h"

#include <algorithm>
#include <cerrno>

namespace {

// The write time-out grows with the length; beyond this it means "no limit"
// in practice and must not overflow a DWORD of milliseconds.
constexpr uint64_t kLongestWriteMs = 30ull * 24 * 3600 * 1000;

HANDLE NewManualEvent() {
    return CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

DWORD WaitTime(int timeoutMs) {
    return timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs);
}

// A write that timed out under hardware flow control with CTS low was held
// by the STB (or by a cable that does not carry CTS), not by the driver.
// Where the driver cannot tell the modem lines (Wine on a pty), it is a time-out.
WriteResult::Fault TimeOutFault(HANDLE handle) {
    DCB line{};
    line.DCBlength = sizeof line;
    DWORD lines = 0;
    if (GetCommState(handle, &line) && line.fOutxCtsFlow && GetCommModemStatus(handle, &lines) &&
        (lines & MS_CTS_ON) == 0) {
        return WriteResult::Fault::HeldByCts;
    }
    return WriteResult::Fault::TimedOut;
}

// A failed write's fault. The result's error is an errno (its text is
// strerror's), so a refusal the device gave is told as EIO.
WriteResult::Fault WriteErrorFault(DWORD error, int* errnoOut) {
    switch (error) {
    // Unplugged (a USB adapter), or a device that is no longer there.
    case ERROR_DEVICE_REMOVED:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_FILE_NOT_FOUND:
    case ERROR_BAD_COMMAND:
    case ERROR_GEN_FAILURE:
    case ERROR_NOT_READY:
    case ERROR_INVALID_HANDLE:
    case ERROR_ACCESS_DENIED:
    case ERROR_BROKEN_PIPE:
        return WriteResult::Fault::DeviceGone;
    case ERROR_OPERATION_ABORTED:
        return WriteResult::Fault::Closed;
    default:
        *errnoOut = EIO;
        return WriteResult::Fault::Failed;
    }
}

bool IsSet(HANDLE event) {
    return event != nullptr && WaitForSingleObject(event, 0) == WAIT_OBJECT_0;
}

void Rearm(OVERLAPPED* ov, HANDLE event) {
    *ov = OVERLAPPED{};
    ResetEvent(event);
    ov->hEvent = event;
}

} // namespace

CCommPort::IoState::IoState()
    : lookaheadEvent(NewManualEvent()), readEvent(NewManualEvent()), writeEvent(NewManualEvent()) {}

CCommPort::IoState::~IoState() {
    for (HANDLE event : {lookaheadEvent, readEvent, writeEvent}) {
        if (event != nullptr) {
            CloseHandle(event);
        }
    }
}

bool CancelAndHarvest(HANDLE handle, OVERLAPPED* ov, DWORD* bytes) {
    *bytes = 0;
    (void)CancelIoEx(handle, ov);
    if (WaitForSingleObject(ov->hEvent, kCancelGraceMs) != WAIT_OBJECT_0) {
        return false;
    }
    (void)GetOverlappedResult(handle, ov, bytes, FALSE);
    return true;
}

std::string SystemMessage(DWORD error) {
    char* text = nullptr;
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ALLOCATE_BUFFER,
        nullptr, error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string message = length > 0 && text != nullptr ? std::string(text, length) : std::string();
    LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                message.back() == '.' || message.back() == ' ')) {
        message.pop_back();
    }
    return message.empty() ? "error " + std::to_string(error) : message;
}

CCommPort::IoState::Lookahead CCommPort::IoState::PollLookahead(HANDLE handle, bool start,
                                                                DWORD* error) {
    DWORD got = 0;
    if (haveByte) {
        return Lookahead::Byte;
    }
    if (!lookaheadPending) {
        if (!start) {
            return Lookahead::Pending;
        }
        Rearm(&lookaheadOv, lookaheadEvent);
        if (!ReadFile(handle, &byte, 1, nullptr, &lookaheadOv) &&
            GetLastError() != ERROR_IO_PENDING) {
            *error = GetLastError();
            return Lookahead::Failed;
        }
        lookaheadPending = true;
    }
    if (!GetOverlappedResult(handle, &lookaheadOv, &got, FALSE)) {
        const DWORD err = GetLastError();
        if (err == ERROR_IO_INCOMPLETE) {
            return Lookahead::Pending;
        }
        lookaheadPending = false;
        *error = err;
        return Lookahead::Failed;
    }
    lookaheadPending = false;
    if (got == 0) {
        // With no driver time-outs a read ends only with its byte: an empty
        // completion is a device that reports its end.
        *error = ERROR_HANDLE_EOF;
        return Lookahead::Failed;
    }
    haveByte = true;
    return Lookahead::Byte;
}

void CCommPort::EndLookahead() {
    IoState& io = *m_io;
    if (io.lookaheadPending) {
        DWORD got = 0;
        // A cancel that has not ended in time ends with the handle; the
        // OVERLAPPED lives on with the port either way.
        (void)CancelAndHarvest(m_hComm, &io.lookaheadOv, &got);
        io.lookaheadPending = false;
    }
    io.haveByte = false; // what an earlier opening received is not this one's
}

uint32_t CCommPort::ReadInUse(const Use& use, uint8_t* out, uint32_t max) {
    IoState& io = *m_io;
    uint32_t count = 0;
    DWORD error = 0;
    if (io.PollLookahead(use.device, false, &error) == IoState::Lookahead::Byte) {
        out[count++] = io.byte;
        io.haveByte = false;
    }
    // What the driver has queued besides: a read of exactly that many bytes
    // ends at once. While the look-ahead is outstanding nothing is queued
    // (the look-ahead takes the first byte that comes).
    COMSTAT status{};
    DWORD errors = 0;
    if (!io.lookaheadPending && count < max && ClearCommError(use.device, &errors, &status) &&
        status.cbInQue > 0) {
        const DWORD want = std::min<DWORD>(status.cbInQue, max - count);
        DWORD got = 0;
        Rearm(&io.readOv, io.readEvent);
        if (ReadFile(use.device, out + count, want, nullptr, &io.readOv) ||
            GetLastError() == ERROR_IO_PENDING) {
            if (WaitForSingleObject(io.readEvent, kCancelGraceMs) == WAIT_OBJECT_0) {
                (void)GetOverlappedResult(use.device, &io.readOv, &got, FALSE);
            } else {
                (void)CancelAndHarvest(use.device, &io.readOv, &got);
            }
        }
        count += got;
    }
    return count;
}

WriteResult CCommPort::WriteInUse(const Use& use, const uint8_t* bytes, uint32_t length) {
    IoState& io = *m_io;
    Rearm(&io.writeOv, io.writeEvent);
    WriteResult result;
    DWORD written = 0;
    if (!WriteFile(use.device, bytes, length, nullptr, &io.writeOv) &&
        GetLastError() != ERROR_IO_PENDING) {
        result.fault = WriteErrorFault(GetLastError(), &result.error);
    } else {
        DWORD timeout = INFINITE; // as on Windows, no multiplier means no time-out
        if (use.multiplier != 0) {
            timeout = static_cast<DWORD>(
                std::min<uint64_t>(uint64_t{use.multiplier} * length, kLongestWriteMs));
        }
        // The write first, so that one that ended is not taken for a cancel;
        // a Close before an abort, as on Linux.
        const HANDLE events[] = {io.writeEvent, m_cancel.Handle(), m_abort.Handle()};
        const DWORD waited = WaitForMultipleObjects(3, events, FALSE, timeout);
        if (waited == WAIT_OBJECT_0) {
            if (!GetOverlappedResult(use.device, &io.writeOv, &written, FALSE)) {
                result.fault = WriteErrorFault(GetLastError(), &result.error);
            } else if (written < length) {
                result.fault = TimeOutFault(use.device); // the driver gave up on the rest
            }
        } else {
            switch (waited) {
            case WAIT_OBJECT_0 + 1:
                result.fault = WriteResult::Fault::Closed;
                break;
            case WAIT_OBJECT_0 + 2:
                result.fault = WriteResult::Fault::Aborted;
                break;
            case WAIT_TIMEOUT:
                result.fault = TimeOutFault(use.device);
                break;
            default:
                result.fault = WriteResult::Fault::Failed;
                result.error = EIO;
                break;
            }
            // What the driver took before the cancel still counts.
            (void)CancelAndHarvest(use.device, &io.writeOv, &written);
        }
    }
    result.written = std::min<uint32_t>(written, length);
    return result;
}

void CCommPort::Purge() {
    const Use use = BeginUse();
    if (use.device == nullptr) {
        return;
    }
    DWORD error = 0;
    (void)m_io->PollLookahead(use.device, false, &error);
    m_io->haveByte = false; // the look-ahead's byte was queued input too
    // All four flags: WaitSent came first, so no answer is left to clear.
    (void)PurgeComm(use.device, PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR);
    EndUse();
}

// FlushFileBuffers waits until the driver has sent what it holds. It cannot
// be interrupted, so it is only called when the driver's output queue is
// non-empty (ClearCommError says), which the answers' short writes make rare.
void CCommPort::WaitSent() {
    const Use use = BeginUse();
    if (use.device == nullptr) {
        return;
    }
    DWORD errors = 0;
    COMSTAT status{};
    if (ClearCommError(use.device, &errors, &status) && status.cbOutQue > 0) {
        (void)FlushFileBuffers(use.device);
    }
    EndUse();
}

int CCommPort::WaitForInput(int timeoutMs, WakeHandle wake) {
    return WaitOnDevice(timeoutMs, wake);
}

int CCommPort::WaitForInput(int timeoutMs, const CWakeEvent& wake) {
    return WaitOnDevice(timeoutMs, wake.Handle());
}

int CCommPort::WaitOnDevice(int timeoutMs, void* wake) {
    const DWORD timeout = WaitTime(timeoutMs);
    const Use use = BeginUse();
    if (use.device == nullptr) {
        // Closed: only an Open (or a close finishing), the caller's wake-up or
        // the time-out ends the wait.
        HANDLE events[2] = {m_state.Handle(), wake};
        if (WaitForMultipleObjects(wake != nullptr ? 2 : 1, events, FALSE, timeout) ==
            WAIT_OBJECT_0) {
            m_state.Clear();
        }
        return 0;
    }
    IoState& io = *m_io;
    DWORD error = 0;
    IoState::Lookahead state = io.PollLookahead(use.device, true, &error);
    if (state == IoState::Lookahead::Pending) {
        HANDLE events[4] = {m_cancel.Handle(), io.lookaheadEvent, m_state.Handle(), wake};
        (void)WaitForMultipleObjects(wake != nullptr ? 4 : 3, events, FALSE, timeout);
        if (IsSet(m_state.Handle())) {
            m_state.Clear();
        }
        // Close is under way and finishes the port; otherwise see what came.
        state = IsSet(m_cancel.Handle()) ? IoState::Lookahead::Pending
                                         : io.PollLookahead(use.device, true, &error);
    }
    EndUse();
    if (state == IoState::Lookahead::Failed &&
        CloseDevice(use.generation, Error::DeviceLost,
                    "the device went away (" + SystemMessage(error) + ")")) {
        // This thread knows of the close it made; its next wait must wait.
        m_state.Clear();
        if (m_onLost) {
            m_onLost();
        }
        return -1;
    }
    return state == IoState::Lookahead::Byte ? 1 : 0;
}
