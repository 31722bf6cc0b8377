#pragma once
// Writes the received bytes to the capture file, and keeps them when the
// file does not take them (a full disk): the bytes not yet written wait in
// memory, in order, and go to the file as soon as it takes bytes again. Up to
// kHoldLimit bytes are held; beyond that the newest are counted as lost (the
// file then has a gap there, which is said once and counted).
//
// Each change is told once through the notice handler as a line for people
// ("the capture file cannot be written: No space left on device; ..."), on
// standard error or in the status bar, never among the STB's text.
// Worker thread only, apart from what the comments say.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "link/platform/WriteAll.h"

class CCaptureWriter {
public:
    static constexpr size_t kHoldLimit = 64u * 1024 * 1024;
    // write(2)'s contract; tests put a failing one in its place.
    using WriteFn = WriteCall;

    CCaptureWriter();
    ~CCaptureWriter();
    CCaptureWriter(const CCaptureWriter&) = delete;
    CCaptureWriter& operator=(const CCaptureWriter&) = delete;

    // Writes to fd from now on (owned: closed by Close or a later Attach).
    // path names the file in notices.
    void Attach(int fd, const std::string& path);
    // Closes the file after one last try to write what is held; what still
    // does not fit counts as lost. Nothing is captured until the next Attach.
    // The destructor does the same without telling the notice handler.
    void Close();
    bool IsOpen() const { return m_fd >= 0; }

    // What is held first, then count bytes of data; what the file does not
    // take is held. Nothing happens without a file.
    void Write(const uint8_t* data, size_t count);
    // Tries the held bytes again, when there are any.
    void Retry() { Write(nullptr, 0); }

    // Set before the worker runs; called on the worker.
    void SetNoticeHandler(std::function<void(const std::string&)> handler) {
        m_notice = std::move(handler);
    }
    void SetWriteFunction(WriteFn write) { m_write = std::move(write); }

    size_t HeldBytes() const { return m_held.size() - m_heldStart; }
    // Bytes received that never reached the file (and never will).
    uint64_t LostBytes() const { return m_lost; }

private:
    // Writes what it can of data; returns the count written, and sets *error when it stopped short.
    size_t WriteSome(const uint8_t* data, size_t count, int* error);
    void Hold(const uint8_t* data, size_t count);
    void Notice(const std::string& line) const;

    int m_fd = -1;
    std::string m_path;
    std::string m_held; // bytes from m_heldStart on wait for the file
    size_t m_heldStart = 0;
    uint64_t m_lost = 0;
    bool m_failing = false; // the file refused and has not taken all held bytes since
    bool m_overflowSaid = false;
    WriteFn m_write;
    std::function<void(const std::string&)> m_notice;
};
