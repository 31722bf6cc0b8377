#pragma once
// The simulator's end of the serial line: an existing tty (--device) or a new
// pseudo-terminal pair (--pty), raw, non-blocking, with every wait done in
// poll and woken by the stop pipe (SimSignals.h). Writes can be paced as if the
// line had a given speed, since a pseudo-terminal has none of its own.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "SimFrames.h"

enum class LineResult {
    Ok,
    TimedOut, // nothing moved within the time-out
    Closed,   // the device hung up or failed; LastError says how
    Stopped,  // SIGINT or SIGTERM arrived
};

class SimLine {
public:
    SimLine() = default;
    ~SimLine();
    SimLine(const SimLine&) = delete;
    SimLine& operator=(const SimLine&) = delete;

    // Creates a pseudo-terminal pair with both ends raw. The slave stays open
    // here as well, so the master never sees a hang-up while the PC side opens
    // and closes it, and bytes written before the PC opens it wait in its queue.
    bool OpenPty(std::string* error);

    // Points linkPath at the pty's slave. An existing symlink is replaced; any
    // other file is left alone and reported. Close removes the link again.
    bool MakeLink(const std::string& linkPath, std::string* error);

    // --pty only: closes the pseudo-terminal (the PC's side sees a hang-up,
    // as of a pulled adapter) and opens a new one, pointing the link made by
    // MakeLink at it. The pace, stop descriptor and record of sent bytes stay.
    bool Replug(std::string* error);

    // Opens an existing tty, raw, 8N1, at baud (a standard speed; 0 keeps the
    // speed the device has).
    bool OpenDevice(const std::string& path, int baud, std::string* error);

    // The pty's slave path ("/dev/pts/N"); empty for a device.
    const std::string& SlaveName() const { return m_slaveName; }

    // 0: write at once. Otherwise every byte leaves as if on a line of that
    // speed with 10 bits per byte.
    void SetPace(int baud);
    void SetStopFd(int fd) { m_stopFd = fd; }
    void SetWriteTimeout(int ms) { m_writeTimeoutMs = ms; }

    // From now on every byte the line takes is appended to path (emptied
    // here), as it is written, so a caller can compare it with what the PC
    // received. The record outlives Close.
    bool RecordSentBytes(const std::string& path, std::string* error);
    // Why the record stopped (a write to it failed); empty while it is whole.
    const std::string& SentRecordError() const { return m_sentError; }
    // The same for every byte read from the line (the PC's answers and the
    // keys typed for the console), appended as read, dropped bytes included.
    bool RecordReceivedBytes(const std::string& path, std::string* error);

    // Waits up to timeoutMs for the PC's first bytes and drops what came.
    LineResult WaitForPc(int timeoutMs);
    // --pty only: gives up the simulator's own hold on the slave and waits
    // until another program has it open (the master stops reporting a
    // hang-up), then half a second more for that program to set the line up.
    LineResult WaitForOpen(int timeoutMs);

    // Writes every byte, handling partial writes and a full queue.
    LineResult Write(const uint8_t* data, size_t count);
    LineResult Write(const Bytes& bytes) { return Write(bytes.data(), bytes.size()); }

    // Reads exactly count bytes; gives up when idleMs pass without a new byte.
    // *got (when given) receives how many arrived.
    LineResult ReadExact(uint8_t* out, size_t count, int idleMs, size_t* got = nullptr);

    // Waits up to timeoutMs for bytes and reads what is there, up to max.
    LineResult ReadSome(uint8_t* out, size_t max, size_t* got, int timeoutMs);

    // Reads and discards everything queued now; returns the count.
    size_t Drain();

    // Waits ms milliseconds; only a stop ends it early (then Stopped).
    LineResult Pause(int ms);
    // Waits until the given moment; only a stop ends it early (then Stopped).
    LineResult PauseUntil(std::chrono::steady_clock::time_point until) { return SleepUntil(until); }

    // What went wrong with the last Closed or TimedOut result.
    const std::string& LastError() const { return m_error; }

    void Close();

private:
    // 1 ready, 0 time-out, -1 stop, -2 poll failed.
    int WaitFd(short events, std::chrono::nanoseconds timeout);
    LineResult SleepUntil(std::chrono::steady_clock::time_point until);
    LineResult PacedWrite(const uint8_t* data, size_t count);
    LineResult WriteNow(const uint8_t* data, size_t count);
    LineResult Fail(const std::string& what);
    void RecordSent(const uint8_t* data, size_t count);
    void RecordReceived(const uint8_t* data, size_t count);

    int m_fd = -1;
    int m_slaveFd = -1; // held open for a pty
    int m_stopFd = -1;
    int m_writeTimeoutMs = 30000;
    std::string m_slaveName;
    std::string m_linkPath;
    std::chrono::nanoseconds m_byteTime{0};
    std::chrono::steady_clock::time_point m_nextByte{};
    std::string m_error;
    int m_sentFd = -1;
    std::string m_sentPath;
    std::string m_sentError;
    int m_receivedFd = -1;
    std::string m_receivedPath;
    std::string m_receivedError;
};
