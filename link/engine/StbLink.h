#pragma once
// The link engine: receives everything the STB sends and produces everything
// the system sends back.
//
// One worker thread runs RunReceiveLoop. Each pass takes what the port has
// queued into m_rxBuf, writes it to the capture file at once, and hands the
// held bytes to the handler of the current mode. A handler returns the
// position it reached; the loop removes the bytes before it, so console text
// is shown once and a frame is answered once, however the bytes were split
// across reads. Bytes from that position on (an unfinished frame) wait for the
// next pass, or are dropped once the line has closed. With nothing new to
// parse, the loop waits as ReceiveWait.h says: for the port, a wake-up or a
// held frame's deadline, never spinning; only while console text floods the
// line does it let bytes gather in the driver, for a few milliseconds at most.
//
// The handlers are thin: a scanner per mode (DownloadScanner.h,
// SerialScanner.h) says what the bytes are, and the handler shows the text,
// answers the frame, waits for more, or runs the recovery. The only time rule,
// "an unfinished frame is judged once the line has been quiet for the quiet
// time", asks the engine's clock, which tests may replace.
//
// The line is never left unread for long: a purge reads the driver out
// before it flushes the input, and while a handler waits for the user to
// choose a file, the worker goes on reading the port (PromptPump.cpp).
//
// The user interface thread changes the mode, the erase flag and the paths,
// and asks the loop to stop; those fields are atomics or guarded by a mutex.
// Each mode keeps its own file: a loader image for download mode, a
// serial-number list for serial-number mode, so a switch of mode never serves
// one as the other.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "KeyQueue.h"
#include "ReceiveWait.h"
#include "link/api/FrameEvent.h"
#include "link/api/LinkEvents.h"
#include "link/api/LinkHost.h"
#include "link/image/ImageStore.h"
#include "link/image/SegmentTable.h"
#include "link/platform/CaptureFile.h"
#include "link/platform/CaptureWriter.h"
#include "link/serialno/SerialNoSource.h"

class CStbLink {
public:
    using Clock = std::chrono::steady_clock;

    using ClockFn = std::function<Clock::time_point()>;

    // What the download exchange answered last; only the recovery reads it.
    enum AnsweredLast : int32_t {
        kAnsweredNothing = 0, // nothing yet, or every segment has been asked for
        kAnsweredStart = 1,   // the start frame
        kAnsweredTime = 2,    // the time request
    };

    static constexpr uint32_t kRxBufSize = 12288;
    static constexpr unsigned kPathSize = 260;        // a path holds at most 259 characters
    static constexpr int kDefaultQuietMs = 250;       // an unfinished frame this quiet is damaged
    static constexpr uint32_t kMaxDrain = 256u << 10; // a purge reads at most this much
    // A driver this long without input is empty: a tty hands what it took
    // from the line to its reader a moment later, longer on a busy machine.
    static constexpr int kDrainSettleMs = 20;

    CStbLink();
    virtual ~CStbLink();
    CStbLink(const CStbLink&) = delete;
    CStbLink& operator=(const CStbLink&) = delete;

    // Wiring, done by the worker's start-up before RunReceiveLoop.
    void SetPort(ILinkPort* port) {
        m_pPort = port;
        m_stopPort.store(port); // RequestStop may run on another thread meanwhile
    }
    void SetView(ITextSink* view) { m_pView = view; }
    void SetFilePrompt(IFilePrompt* prompt) { m_pFilePrompt = prompt; }
    // Any thread: the port's name as users know it ("COM1"), written into the
    // serial-number ledger beside each record.
    void SetPortName(const std::string& name);
    // Where the station keeps its serial-number ledger when none is named
    // (asked whenever the ledger is opened anew), and the directory where
    // older versions kept a list's ledger when the list's folder was
    // read-only (the settings directory). Set them before the loop runs.
    void SetLedgerDefaults(std::function<DefaultLedger()> ledger, const std::string& oldLedgerDir) {
        m_serialSource.SetDefaultLedger(std::move(ledger));
        m_serialSource.SetFallbackDirectory(oldLedgerDir);
    }
    // The serial-number ledger: a file path or a "postgresql://" URI; empty
    // means the station's default (SetLedgerDefaults). Any thread; used
    // from the next start frame on.
    void SetLedger(const std::string& location);
    std::string Ledger() const;
    // Called on the worker with a short line for a status bar ("Serial number
    // 1000017,7 (17 of 500; 483 left)"); it must not block. Set it before the loop runs.
    void SetStatusHandler(std::function<void(const std::string&)> handler) {
        m_onStatus = std::move(handler);
    }

    // Adds a listener that hears what happens on the line (see LinkEvents.h).
    // Set them before the loop runs; the engine does not own them.
    void AddEventListener(ILinkEvents* listener) { m_listeners.push_back(listener); }

    // Opens, locks and empties the capture file (see CaptureFile.h); others
    // are the files it must not be, besides the file in m_imagePath. A
    // refusal or failure is said once in the view, and the link goes on
    // without a capture; a numbered name taken instead is said too.
    CaptureOutcome OpenCapture(const std::string& path, const std::vector<NamedFile>& others = {});
    // The same, done by the worker at the first round of the loop that finds
    // the port open, so that a program whose port does not open leaves the
    // capture alone. told, when set, hears the outcome on the worker thread.
    // Call before RunReceiveLoop, on the thread that runs it.
    void OpenCaptureOncePortOpens(const std::string& path, std::vector<NamedFile> others,
                                  std::function<void(const CaptureOutcome&)> told = {});
    // The capture file's writer: its notices (a full disk, and its end) and
    // what it lost. Set the handler before the loop runs; read the counts once
    // the worker has ended.
    CCaptureWriter& Capture() { return m_capture; }

    // Runs until RequestStop; returns within a fraction of a second of it.
    void RunReceiveLoop();

    // Any thread. Ends the loop and makes a waiting file prompt give up.
    void RequestStop();
    bool StopRequested() const { return m_stop.load(); }

    // Written by the user interface thread, read by the worker.
    void SetMode(LinkMode mode);
    LinkMode Mode() const { return static_cast<LinkMode>(m_mode.load()); }
    void SetEraseKey(int flag) { m_eraseKey.store(flag); }
    int EraseKey() const { return m_eraseKey.load(); }
    // The file of each mode. Paths longer than 259 characters are refused
    // (returns false, path unchanged). Any thread.
    bool SetPath(LinkMode mode, const std::string& path);
    std::string Path(LinkMode mode) const;
    bool SetImagePath(const std::string& path) { return SetPath(kLinkModeDownload, path); }
    std::string ImagePath() const { return Path(kLinkModeDownload); }
    bool SetListPath(const std::string& path) { return SetPath(kLinkModeSerial, path); }
    std::string ListPath() const { return Path(kLinkModeSerial); }

    // Any thread: bytes typed for the STB's console. The worker writes them
    // at its next round, between passes, so they never cut into an answer;
    // while a file prompt waits they wait too. Bytes typed while the port is
    // closed are dropped. False when too many are already waiting (these are
    // dropped then too).
    bool SendKeys(const void* bytes, size_t count);

    // Formats one trace line (every format begins with "\r\n") and shows it
    // in the view. The STB's next text, unless it begins with CR or LF, is
    // put on a fresh line: the view only, the capture file keeps the bytes.
    void Trace(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // The two mode handlers, under the loop's contract: they parse from byte 0
    // and return the position reached; bytes before it are removed.
    // Virtual so that tests can run the loop with handlers of their own.
    virtual uint32_t HandleDownloadFrames(const uint8_t* data, uint32_t length);
    virtual uint32_t HandleSerialFrames(const uint8_t* data, uint32_t length);

    // Download mode. pos is where the frame's STX lies in the pass being handled.
    // True when the start frame was acknowledged.
    bool OnStbStart(uint32_t pos);
    void OnDataRequest(uint32_t pos);
    void OnTimeRequest(uint32_t pos);
    // Loads the loader image whole and cuts it into SegmentTable, asking for a
    // file for as long as it cannot be opened or read or is no loader image.
    // False when the user cancelled (then said in the view) or the program is
    // stopping: the start frame is then not answered.
    bool LoadLoaderImage();

    // Serial-number mode.
    void OnSerialStart(uint32_t pos);
    void OnEraseKey(uint32_t pos);
    void OnSerialData(uint32_t pos);
    void OnEraseData(uint32_t pos);

    // For tests and front ends (worker-side state; read it when the worker is idle).
    const uint8_t* Image() const { return m_image.Data(); }
    uint32_t ImageSize() const { return m_image.Size(); }
    // The loader image held, its identity and how often a file was read.
    const CImageStore& LoadedImage() const { return m_image; }
    // Passes in a row that stopped at an unfinished frame; 0 after a frame is handled.
    uint32_t FailCount() const { return m_failCount; }
    AnsweredLast DownloadState() const { return m_downloadState; }
    uint32_t NextOffset() const { return m_nextOffset; }
    void SetQuietTime(std::chrono::milliseconds quiet) { m_quiet = quiet; }
    // The clock the quiet-time rule asks; steady time by default. Set it
    // before the loop runs.
    void SetClock(ClockFn clock) {
        m_clock = clock;
        m_wait.SetClock(std::move(clock));
    }
    // How long console text may gather in the driver during a flood (see
    // ReceiveWait.h); zero reads every hand-over at once. Set it before the loop runs.
    void SetGatherLimit(std::chrono::milliseconds limit) { m_wait.SetGatherLimit(limit); }
    // Any thread: how often the loop has gone round (a pass or a wait), so a
    // test can tell a loop that waits from one that spins.
    uint64_t LoopRounds() const { return m_loopRounds.load(std::memory_order_relaxed); }
    // Marks "bytes arrived just now" for handlers that are driven without the loop.
    void NoteBytesArrived() { m_lastRxTime = Now(); }

    // The image's segments, rebuilt at each start frame; worker thread only.
    SegmentEntry SegmentTable[kSegmentTableSize] = {};
    uint32_t SegmentCount = 0;
    uint32_t RequestCount = 0;

protected:
    // The handlers' pass proper (FramePass.cpp); the handlers then show what
    // purges drained.
    uint32_t FramePass(LinkMode mode, const uint8_t* data, uint32_t length);
    // A frame the scanner found damaged at pos: said, and in download mode
    // recovered from.
    void OnDamagedFrame(LinkMode mode, const uint8_t* data, uint32_t length, uint32_t pos,
                        const FrameEvent& event);
    // The damaged frame at pos: purge, say so, answer by the download state.
    void FailureRecovery(uint32_t length, uint32_t pos);
    // Shows count bytes of console text in one call.
    void ShowText(const uint8_t* data, uint32_t count);
    // Purges the line and sends the start acknowledgement 02 01 code 03.
    // False (and said in the view) when the port did not take it whole.
    bool SendStartAck(uint8_t code);
    // Writes a reply of kind and tells the listeners; false (and "<<WRITE
    // FAILED>> ..." in the view, naming label) when the port did not take it whole.
    bool WriteReply(const void* bytes, uint32_t length, AnswerKind kind, const char* label);
    // Waits until the answers written have left, reads everything the driver
    // holds into the capture file (not parsed as frames; its text is kept for
    // ShowDrainedText), then flushes the input: every byte that reached the
    // line is in the capture file, and the protocol still starts afresh.
    void PurgeLine();
    // Shows the console text of the bytes purges drained during this pass.
    void ShowDrainedText();
    // Asks the prompt for a file of mode, reading the line meanwhile. True
    // when one was chosen: the engine has taken its path and the caller tries
    // again. False when the user cancelled (said in the view) or the program
    // is stopping.
    bool AskForFile(LinkMode mode, const std::string& reason);
    // Asks the prompt on a thread of its own while the worker keeps reading
    // the line (PromptPump.cpp).
    FileAnswer AskWhileReading(const FileRequest& request);
    void PumpDuringPrompt();
    void ShowDecided(std::vector<uint8_t>& pending, std::vector<uint8_t>& kept);
    // Moves backlog bytes into the receive buffer, as a read would.
    uint32_t TakeBacklog(bool* drained);
    // After answering a frame: true once when a prompt took the rest of the
    // pass into the backlog, so the pass ends here.
    bool TakePassCut() {
        const bool cut = m_passCut;
        m_passCut = false;
        return cut;
    }
    // False when the bytes do not exist or the port did not take them whole.
    bool SendImageBytes(uint32_t offset, uint32_t length, AnswerKind kind, const char* label);
    void AnswerDownloadFrame(const FrameEvent& event);
    // The recovery after a time request: the segment at m_nextOffset, unasked.
    void SendNextSegment();
    void AnswerSerialFrame(const FrameEvent& event);
    void SayDamaged(const uint8_t* bytes, uint32_t count, NotFrameReason reason);
    // The line has been quiet for the quiet time: an unfinished frame is judged now.
    bool LineQuiet() const { return Now() >= m_lastRxTime + m_quiet; }
    // An unfinished frame at pos waits; returns pos.
    uint32_t HoldUnfinished(uint32_t pos);
    Clock::time_point Now() const { return m_clock ? m_clock() : Clock::now(); }
    void CaptureBytes(const uint8_t* data, uint32_t count);
    void RunPass();
    // Writes the typed bytes that wait; worker only, outside every pass.
    void WriteTypedKeys();
    void DropHeldBytes();
    void WaitForWork();
    // *drained: the read took less than there was room for, so the driver is empty.
    uint32_t ReadPort(bool* drained);
    bool ReadImageFile(const std::string& path, std::string& reason);
    // Tells the listeners and, once acknowledged, the view which image this start frame gets.
    void AnnounceImage(bool acknowledged);
    std::string PortName() const;
    // Says why no record was taken (trace line) and gives the prompt's reason.
    std::string RefuseSerialStart(CSerialNoSource::Take why, const std::string& path);
    void ReportSerialRecord();
    void SayLedgerOnce();
    std::string m_ledger;            // guarded by m_pathMutex
    std::string m_announcedLedger;   // the ledger last named in the view; worker only
    bool m_erasedSinceStart = false; // the last start frame got the erase acknowledgement

    void OpenPendingCapture();
    // Tells every listener, in the order they were added.
    template <class Call> void Tell(Call call) {
        for (ILinkEvents* listener : m_listeners) {
            call(*listener);
        }
    }

    void NotePortState();

    std::vector<ILinkEvents*> m_listeners; // set before the loop runs
    bool m_portWasOpen = false;            // as listeners were last told; worker only

    CCaptureWriter m_capture; // the capture file, written without user-space buffering
    struct PendingCapture {
        std::string path;
        std::vector<NamedFile> others;
        std::function<void(const CaptureOutcome&)> told;
    };
    std::optional<PendingCapture> m_pendingCapture; // worker only
    mutable std::mutex m_pathMutex;
    char m_paths[2][kPathSize] = {}; // by LinkMode: loader image, serial-number list
    std::string m_portName;          // guarded by m_pathMutex
    std::function<void(const std::string&)> m_onStatus;
    std::mutex m_rxMutex; // guards m_rxBuf and m_rxCount; the next read lands at m_rxCount
    CReceiveWait m_wait;  // how the loop waits; woken by a stop or a mode change
    std::atomic<bool> m_stop{false};
    CKeyQueue m_typedKeys;
    std::atomic<uint64_t> m_loopRounds{0};
    ILinkPort* m_pPort = nullptr;
    std::atomic<ILinkPort*> m_stopPort{nullptr}; // the same port, for RequestStop
    uint8_t m_rxBuf[kRxBufSize] = {};
    uint32_t m_rxCount = 0;
    uint32_t m_nextOffset = 0;
    CImageStore m_image;
    std::string m_servedSha; // the image of the previous start frame; worker only
    ITextSink* m_pView = nullptr;
    // A trace line was shown last: console text that does not begin with its
    // own CR or LF gets CR LF first, so it starts on a line of its own.
    std::atomic<bool> m_traceOpen{false};
    IFilePrompt* m_pFilePrompt = nullptr;
    std::atomic<int32_t> m_mode{kLinkModeDownload};
    CSerialNoSource m_serialSource;
    std::atomic<int32_t> m_eraseKey{0};
    uint32_t m_failCount = 0;
    std::vector<uint8_t> m_drainedText; // drained by purges this pass; worker only
    // Read while a file prompt waited and not judged yet (frames, and bytes
    // that may still become one); parsed before the port is read again. Worker only.
    std::vector<uint8_t> m_backlog;
    static constexpr size_t kMaxPromptFrames = 64u << 10;
    CWakeEvent m_promptDone;   // the prompt's thread has its answer
    uint32_t m_passLength = 0; // the pass being handled
    uint32_t m_frameEnd = 0;   // where the frame being answered ends in it
    bool m_passCut = false;    // a prompt took the pass's rest (see TakePassCut)
    AnsweredLast m_downloadState = kAnsweredNothing;

    const uint8_t* m_passData = nullptr; // the pass being handled
    Clock::time_point m_lastRxTime{};    // when the last byte arrived
    std::chrono::milliseconds m_quiet{kDefaultQuietMs};
    ClockFn m_clock; // empty: steady time
};
