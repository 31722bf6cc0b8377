#pragma once
// The report of boxes served: one line per STB in a CSV file (see
// BootRecord.h), so that afterwards anyone can tell which box got which
// image, or which serial number, and whether its boot went through.
//
// A box begins with its start frame; the start frames it repeats while it
// gets no acknowledgement are the same box. Its line is written when the
// next box's start frame comes, when the port closes or goes away, or when the front end calls
// Finish at the end: a boot cut short is recorded too. Each line is added in
// one write (a few microseconds, before the image is loaded for the next box)
// and reaches the file at once, so a crash loses at most the box in hand.
//
// Told on the engine's worker thread (see LinkEvents.h); Open, Finish and the
// listener calls may come from any thread: one mutex guards the record.

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "BootRecord.h"
#include "link/api/LinkEvents.h"
#include "link/api/LinkHost.h"
#include "link/platform/AppendFile.h"
#include "link/platform/EventClock.h"

// The port as the report names it: "COM1" and the device it leads to.
struct ReportPort {
    std::string name;
    std::string device;
};

class CBootReport : public ILinkEvents {
public:
    // view, when set, hears the report's failures once as a trace line.
    explicit CBootReport(ITextSink* view = nullptr, EventClock clock = {});
    ~CBootReport() override;
    CBootReport(const CBootReport&) = delete;
    CBootReport& operator=(const CBootReport&) = delete;

    // Asked at each start frame for the port's name and device; without it
    // the name comes from the last "port opened" event and the device stays empty.
    void SetPortSource(std::function<ReportPort()> source);

    // Opens the report for adding lines (see AppendFile.h: a regular file,
    // none of others). "" on success; otherwise why not, also said once in
    // the view, and the boxes go unrecorded while the link goes on.
    std::string Open(const std::string& path, const std::vector<NamedFile>& others = {});
    std::string Path() const;
    // Lines go to sink instead of a file (a database, ReportDatabase.h); it
    // gives "" once a line is kept, else why not (the line is tried again
    // with the next). shown names it in messages.
    void SetLineSink(std::function<std::string(const std::string& line)> sink,
                     const std::string& shown);

    // The program ends: the box in hand is written as it stands.
    void Finish();

    // Why the box in hand's start frame goes unanswered, in words ("no file
    // chosen", "the list is used up: all 500 records issued"); the last one
    // told stands. Any thread; nothing without a box.
    void NoteUnanswered(const std::string& why);

    void OnFrame(LinkMode mode, const FrameEvent& event, const uint8_t* bytes) override;
    void OnDamaged(LinkMode mode, const uint8_t* bytes, uint32_t count,
                   NotFrameReason reason) override;
    void OnRecovery() override;
    void OnWrite(AnswerKind kind, const uint8_t* bytes, uint32_t length,
                 const WriteResult& result) override;
    void OnImage(const ImageIdentity& image, bool changed) override;
    void OnSerialRecord(const std::string& record, size_t ordinal, size_t total) override;
    void OnPortEvent(PortEventKind kind, const std::string& detail) override;
    void OnPassDone() override;

private:
    // Under m_mutex.
    void BeginBox(LinkMode mode);
    void EndBox();
    void WriteEnded();
    void Say(const std::string& problem);
    void NoteAnswer(AnswerKind kind, const uint8_t* bytes, uint32_t length,
                    const WriteResult& result);

    mutable std::mutex m_mutex;
    ITextSink* m_view;
    EventClock m_clock;
    std::function<ReportPort()> m_portSource;
    std::string m_portName; // from the last "port opened"
    CAppendFile m_file;
    std::function<std::string(const std::string&)> m_sink;
    std::string m_path;
    bool m_said = false; // a failure has been said in the view

    std::optional<BootRecord> m_box; // the box being served
    std::vector<BootRecord> m_ended; // ended, not yet written
    std::chrono::steady_clock::time_point m_boxStart{};
    bool m_inRecovery = false; // the answers now are the recovery's
};
