#pragma once
// The three small interfaces through which the link engine reaches the STB and
// the user: the serial port, the text sink (the terminal) and the file prompt
// (the file selection bar, or the command line). link/ knows no widget and no
// serial device. The descriptors it does hold are its own files (the capture
// file, the loader image, the serial-number list and its ledger) and the
// eventfd that wakes its receive loop.

#include <cstdint>
#include <string>
#include <utility>

#include "LinkTypes.h"
#include "WriteResult.h"
#include "link/platform/WakeEvent.h"

// The serial line as the engine uses it.
class ILinkPort {
public:
    virtual ~ILinkPort() = default;

    // Takes what the driver has queued, up to max bytes, without waiting.
    // Returns the count placed in buffer; 0 when nothing is queued or the port is closed.
    virtual uint32_t Read(void* buffer, uint32_t max) = 0;

    // Writes length bytes; returns once the driver has taken them or the write
    // time-out (multiplier x length ms) ran out. The result says how many bytes
    // the driver took and, when fewer than length, why (see WriteResult).
    virtual WriteResult Write(const void* buffer, uint32_t length) = 0;

    // Discards what the driver holds of the input. A caller that must keep
    // every received byte reads the queue out first. Written bytes are not
    // taken back (on Windows, where the purge clears both queues, after WaitSent).
    virtual void Purge() = 0;

    // Returns once the bytes written have left the PC (the driver's output
    // queue is empty), or the port closed, or writes were aborted.
    virtual void WaitSent() {}

    // Any thread: a write waiting for the driver returns at once, and so does
    // every later write until the port is opened again. The program is stopping.
    virtual void AbortWrites() {}

    // Blocks until the port has bytes to read, the port is opened or closed,
    // wake is set (see WakeEvent.h; the wait does not clear it; kNoWake: none),
    // or timeoutMs passes (-1: no time-out).
    // Returns 1 when bytes may be read, 0 otherwise, and -1 once when the
    // device vanished: the port has then closed itself and ErrorText says why.
    // It never returns at once over and over, so a caller may loop on it.
    virtual int WaitForInput(int timeoutMs, WakeHandle wake) = 0;

    // True while the port is open.
    virtual bool IsOpen() const = 0;

    // Why the port last failed to open or closed itself, for people to read.
    virtual std::string ErrorText() const = 0;
};

// Where the STB's console text and the engine's trace lines go.
class ITextSink {
public:
    virtual ~ITextSink() = default;
    // Takes length bytes; a length of 0 or less is ignored.
    virtual void PutText(const char* text, int length) = 0;
};

// What the engine asks for when it needs a file it cannot open, or the
// serial-number list has run out.
struct FileRequest {
    LinkMode mode;      // download: a loader image; serial: a serial-number list
    std::string path;   // the path that failed (may be empty)
    std::string reason; // why, in words ("no such file", "all 500 records issued")
};

// The user's answer to a FileRequest.
struct FileAnswer {
    enum class Kind {
        Chosen,    // path names the file to use for the request's mode
        Cancelled, // not now: this start frame goes unanswered, the next one asks again
        Stopping,  // the program is stopping, or no file can ever come
    };
    Kind kind = Kind::Stopping;
    std::string path; // only with Chosen

    static FileAnswer Chosen(std::string chosen) { return {Kind::Chosen, std::move(chosen)}; }
    static FileAnswer Cancelled() { return {Kind::Cancelled, {}}; }
    static FileAnswer Stopping() { return {Kind::Stopping, {}}; }
};

class IFilePrompt {
public:
    virtual ~IFilePrompt() = default;
    // Blocks until the user has answered or the program stops. The prompt
    // never sets the engine's paths: the engine takes a chosen path itself.
    // The engine calls it on a thread of its own, while its worker goes on
    // reading the line and writing console text to the text sink.
    virtual FileAnswer RequestFile(const FileRequest& request) = 0;
};
