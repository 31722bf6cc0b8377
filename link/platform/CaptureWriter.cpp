/*
 * Passes received bytes on to a descriptor it owns, and queues in m_held what the file refuses.
 * Write drains that queue before it touches new data, so the file gets its bytes in the order they
 * came. m_failing stays set while bytes are held, which limits the notices to one per refusal and
 * one per recovery. Retry and Close both go through Write, so they follow the same order.
 */
#include "CaptureWriter.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

CCaptureWriter::CCaptureWriter() : m_write(WriteOnce) {}

// Without a word: whoever hears the notices may be going away too.
CCaptureWriter::~CCaptureWriter() {
    m_notice = nullptr;
    Close();
}

void CCaptureWriter::Attach(int fd, const std::string& path) {
    // Must come before m_fd changes: bytes held for the old file get their last try there and
    // never reach the new one.
    Close();
    m_fd = fd;
    m_path = path;
    m_failing = false;
}

void CCaptureWriter::Close() {
    if (m_fd < 0) {
        return;
    }
    // Needs m_fd still open, since Write does nothing without a file.
    Retry();
    if (HeldBytes() > 0) {
        m_lost += HeldBytes();
        Notice("the capture file " + m_path + " is closed with " + std::to_string(HeldBytes()) +
               " received bytes it never took; they are lost");
        m_held.clear();
        m_heldStart = 0;
    }
    close(m_fd);
    m_fd = -1;
}

// Straight to the file, no user-space buffer while it takes bytes: a crash
// loses nothing already written.
void CCaptureWriter::Write(const uint8_t* data, size_t count) {
    if (m_fd < 0) {
        return;
    }
    int error = 0;
    if (HeldBytes() > 0) {
        const size_t held = HeldBytes();
        m_heldStart +=
            WriteSome(reinterpret_cast<const uint8_t*>(m_held.data()) + m_heldStart, held, &error);
        if (HeldBytes() == 0) {
            m_held.clear();
            m_heldStart = 0;
            m_failing = false;
            Notice("the capture file " + m_path + " takes bytes again; the " +
                   std::to_string(held) + " bytes held meanwhile are written");
        } else if (m_heldStart > m_held.size() / 2) {
            // Erasing only past the halfway mark avoids moving the rest after every small write.
            // With 100 bytes stored, 40 written leaves them in place; 20 more makes 60, over 50,
            // and the last 40 move to the front.
            m_held.erase(0, m_heldStart); // keep the memory to what is still held
            m_heldStart = 0;
        }
    }
    // Retry ends here, so its null data is never used.
    if (count == 0) {
        return;
    }
    size_t written = 0;
    // While older bytes still wait, new ones must queue behind them, even if the file might take
    // them now.
    if (HeldBytes() == 0) {
        written = WriteSome(data, count, &error);
    }
    if (written < count) {
        if (!m_failing) {
            m_failing = true;
            Notice("the capture file " + m_path +
                   " cannot be written: " + std::strerror(error == 0 ? EIO : error) +
                   "; received bytes are held in memory and written once it takes them again");
        }
        Hold(data + written, count - written);
    }
}

size_t CCaptureWriter::WriteSome(const uint8_t* data, size_t count, int* error) {
    size_t done = 0;
    if (!WriteAllWith(m_write, m_fd, data, count, &done)) {
        *error = errno;
    }
    return done;
}

void CCaptureWriter::Hold(const uint8_t* data, size_t count) {
    // The min keeps the unsigned subtraction from wrapping. With 10 bytes of room and 25 arriving,
    // the first 10 are kept and 15 are added to m_lost.
    const size_t room = kHoldLimit - std::min(kHoldLimit, HeldBytes());
    const size_t kept = std::min(room, count);
    if (kept < count && !m_overflowSaid) {
        m_overflowSaid = true;
        Notice("more than " + std::to_string(kHoldLimit / (1024 * 1024)) +
               " MiB held for the capture file " + m_path +
               "; newer received bytes are counted as lost");
    }
    m_held.append(reinterpret_cast<const char*>(data), kept);
    m_lost += count - kept;
}

void CCaptureWriter::Notice(const std::string& line) const {
    if (m_notice) {
        m_notice(line);
    }
}
