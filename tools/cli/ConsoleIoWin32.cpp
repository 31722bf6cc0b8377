#include "ConsoleIo.h"

#include <condition_variable>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <io.h>
#include <mutex>
#include <thread>
#include <windows.h>

#include "link/platform/WriteAll.h"

namespace {

// A console read cannot be waited on together with an event (it may block on
// a half-typed line), nor be cancelled. So one reader thread per program
// blocks in the read and queues what it got; a prompt waits on the queue
// and on its cancel event. A stop leaves the reader blocked until the
// program ends; no byte it reads is lost to a later prompt.
class CInputReader {
public:
    explicit CInputReader(int fd) : m_fd(fd) {
        std::thread([this] { Run(); }).detach();
    }

    ByteRead Take(const CWakeEvent& cancel, char* out) {
        const WakeHandle handles[2] = {cancel.Handle(), m_ready.Handle()};
        for (;;) {
            if (WaitForAnyWake(handles, 2, -1) != 1) {
                return ByteRead::Cancelled;
            }
            std::lock_guard lock(m_mutex);
            if (!m_bytes.empty()) {
                *out = m_bytes.front();
                m_bytes.pop_front();
                if (m_bytes.empty() && !m_ended) {
                    m_ready.Clear();
                }
                return ByteRead::Byte;
            }
            if (m_ended) {
                return ByteRead::EndOfInput;
            }
            m_ready.Clear();
        }
    }

private:
    void Run() {
        char chunk[256];
        for (;;) {
            const int n = _read(m_fd, chunk, sizeof chunk);
            std::lock_guard lock(m_mutex);
            if (n <= 0) {
                m_ended = true;
            } else {
                m_bytes.insert(m_bytes.end(), chunk, chunk + n);
            }
            m_ready.Signal();
            if (m_ended) {
                return;
            }
        }
    }

    int m_fd;
    std::mutex m_mutex;
    std::deque<char> m_bytes;
    bool m_ended = false;
    CWakeEvent m_ready; // set while bytes or the end wait to be taken
};

} // namespace

void UseBinaryStandardOutput() {
    (void)_setmode(1, _O_BINARY);
    (void)_setmode(2, _O_BINARY);
}

bool IsInteractive(int fd) {
    return _isatty(fd) != 0;
}

void SayIfWritable(int fd, const char* text) {
    // No way to ask a Windows pipe or console whether it would wait: said
    // only when standard error is a console, which does not stop.
    if (_isatty(fd) != 0) {
        (void)WriteAll(fd, text, std::strlen(text));
    }
}

ByteRead ReadByteUnlessCancelled(int fd, const CWakeEvent& cancel, char* out) {
    // One per program, on standard input, and never destroyed: its thread may
    // still be blocked in the read when the program ends.
    static CInputReader* const reader = new CInputReader(fd);
    return reader->Take(cancel, out);
}
