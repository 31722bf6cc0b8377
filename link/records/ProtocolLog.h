#pragma once
// The decoded protocol log: one line per event on the line, with a
// microsecond timestamp (wall time) and the direction, e.g.
//   2026-12-15 15:31:18.123456 <- STB start
//   2026-12-15 15:31:18.123987 -> ack 02 01 0A 03
//   2026-12-15 15:31:18.204113 <- data request off=1234 len=512
//   2026-12-15 15:31:18.204620 -> 512 image bytes
//   2026-12-15 15:31:18.311002 <- "Loading kernel...\r\n"
//   2026-12-15 15:31:19.007215 <- damaged frame 02 07 03: no command of this mode
//   2026-12-15 15:31:19.007230 -- recovery
//   2026-12-15 15:31:19.007301 -- purge (12 bytes drained to the capture)
// (the words are LogLines.h's). Lines gather in a buffer and go to the file
// when the engine has finished a pass over the bytes it read, after that
// pass's answers, so the log never holds an answer up; a port event goes at once.
//
// Installed as a listener before the loop runs, it writes nothing until a
// file is given. The file may be given or switched from any thread while the
// engine runs; one mutex guards the buffer and the file, and a listener call
// with no file takes no lock.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "link/api/LinkEvents.h"
#include "link/api/LinkHost.h"
#include "link/platform/AppendFile.h"
#include "link/platform/EventClock.h"

class CProtocolLog : public ILinkEvents {
public:
    // view, when set, hears once that the log could not be written.
    explicit CProtocolLog(ITextSink* view = nullptr, EventClock clock = {});
    ~CProtocolLog() override;
    CProtocolLog(const CProtocolLog&) = delete;
    CProtocolLog& operator=(const CProtocolLog&) = delete;

    // From now on the log is added to path (created when missing; see
    // AppendFile.h for what it may be); what the old file had buffered goes
    // to the old file first. "" on success; otherwise why not, and the log
    // goes on where it went before (or nowhere).
    std::string SetFile(const std::string& path, const std::vector<NamedFile>& others = {});
    // The file the log goes to; "" when none.
    std::string File() const;
    // Writes out what is buffered.
    void Flush();

    void OnFrame(LinkMode mode, const FrameEvent& event, const uint8_t* bytes) override;
    void OnText(const uint8_t* text, uint32_t length) override;
    void OnDamaged(LinkMode mode, const uint8_t* bytes, uint32_t count,
                   NotFrameReason reason) override;
    void OnRecovery() override;
    void OnPurge(uint32_t drained) override;
    void OnWrite(AnswerKind kind, const uint8_t* bytes, uint32_t length,
                 const WriteResult& result) override;
    void OnImage(const ImageIdentity& image, bool changed) override;
    void OnSerialRecord(const std::string& record, size_t ordinal, size_t total) override;
    void OnPortEvent(PortEventKind kind, const std::string& detail) override;
    void OnPassDone() override;

    // A pass that shows this much text is written out before it ends.
    static constexpr size_t kFlushAt = 64 * 1024;

private:
    // One line: timestamp, direction ("<-", "->", "--"), words. Under m_mutex.
    void Add(const char* direction, const std::string& words);
    void FlushLocked();

    ITextSink* m_view;
    EventClock m_clock;
    mutable std::mutex m_mutex;
    std::atomic<bool> m_active{false};   // a file is open: listener calls do work
    std::unique_ptr<CAppendFile> m_file; // null: no log
    std::string m_buffer;
};
