#pragma once
// One line as a window shows it and works it: the port, its engine and the
// files of each mode, with every decision the window makes about them. A
// front end (the Qt window, a Win32 window) draws what this says and forwards
// the user's actions here; it decides nothing of its own.
//
// Texts come out as plain strings, and a change is told through one callback
// (any thread, never under a lock of ours): the front end then redraws on its
// own thread from Rows() and Marks(). A station with several lines would hold
// one CLineModel per line.
//
// The model listens to the engine (add it with CStbLink::AddEventListener) to
// learn when the port opens, closes or goes, and which device it opened.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "link/api/LinkEvents.h"
#include "link/records/BootReport.h"
#include "model/ModeChoice.h"
#include "model/StateText.h"

class CCommPort;
class CReconnectingPort;
class CSettingCfg;
class CStbLink;

// What the Com Port dialog gave back after OK: the six list positions, in
// the settings record's order, whether the settings file took them, and why
// the COM link could not be written (empty when it was, or was left alone).
struct ChosenSettings {
    int32_t port = -1;
    int32_t baud = 0;
    int32_t dataBits = 0;
    int32_t parity = 0;
    int32_t stopBits = 0;
    int32_t flow = 0;
    bool saved = false;
    std::string linkProblem;
};

// What the mode items and the file button show.
struct ModeMarks {
    bool serialChecked = false; // "Download Serial No."
    bool eraseChecked = false;  // "Erase Key"
    const char* openButton = "Open SDL";
};

// The texts of the status rows that do not follow a boot's progress.
struct StatusRows {
    std::string state; // connection and mode (see StateText.h)
    // In serial-number and erase mode, what the image row shows instead of
    // the last image: the last record or erase sent. Empty in download mode.
    std::string serial;
    std::string message; // "Ready", or what went wrong and what to do next
};

class CLineModel : public ILinkEvents {
public:
    CLineModel(CCommPort& port, CReconnectingPort& portLine, CStbLink& link);
    CLineModel(const CLineModel&) = delete;
    CLineModel& operator=(const CLineModel&) = delete;

    // Told after anything shown has changed; any thread. Set it before the
    // engine runs.
    void SetChangedHandler(std::function<void()> handler) { m_onChanged = std::move(handler); }

    StatusRows Rows() const;
    ModeMarks Marks() const;
    // The connection as the rows say it.
    PortFacts Port() const;
    // True while the port is open or waited for: the menu then offers "Disconnect".
    bool Connected() const;
    const char* ConnectItemText() const { return Connected() ? "Disconnect" : "Connect"; }

    // Any thread: the message row.
    void SetMessage(const std::string& text);

    // A device that goes away is waited for and opened again; each step is
    // said in the view (a trace line) and in the message row. Call once,
    // before the engine runs.
    void WatchForPortReturn();

    // "Connect" / "Disconnect": opens the port, or closes it and ends a wait
    // for the device; the message row says what became of it.
    void ToggleConnect();
    // Opens the port; false, and said with the next step, when it does not
    // open. quietOnSuccess: an opening says nothing (the program's start,
    // whose earlier messages stay), else it says "Ready".
    bool OpenPort(bool quietOnSuccess = false);

    // The port takes the settings record's line values and looks for COM
    // links in the settings directory; an open line keeps its settings until
    // it is opened again.
    void UseSettings(const CSettingCfg& cfg);

    // The port settings chosen (saved: they are in the settings file; else
    // they apply until the program ends, which is said). An open or waiting
    // line takes them at once: it is opened again with them; a closed line
    // keeps them for the next Connect. An old port's complaint is cleared.
    void ApplySettings(const CSettingCfg& cfg, bool saved, const std::string& linkProblem);

    // The user chose a file for mode on their own: it is checked at once and
    // the message row says what is wrong with it, or that it was taken.
    void FileChosen(LinkMode mode, const std::string& path);

    // Keys typed in a view, for the STB's console (Enter already CR, Ctrl+C
    // 0x03): handed to the engine, which writes them between answers, unless
    // the user turned that off. When the engine takes no more, the message
    // row says so. False when they were not handed on.
    bool TypeKeys(const std::string& bytes);
    // Whether typed keys go to the STB (on at first; a front end keeps the
    // user's choice between runs).
    void SetKeysToStb(bool on) { m_keysToStb.store(on); }
    bool KeysToStb() const { return m_keysToStb.load(); }

    // The Com Port dialog ended with OK. Saved: the settings are read back
    // from the file, as every later start reads them; not saved: the
    // positions chosen apply as they are (and ApplySettings says so).
    void ApplyChosenSettings(const ChosenSettings& chosen);

    // One of the mode items was chosen.
    void ChooseMode(ModeItem item);
    LinkChoice Choice() const;

    // The port for the report: its name and the device its link led to when
    // it was opened, with the link itself.
    ReportPort ReportedPort() const;

    void OnPortEvent(PortEventKind kind, const std::string& detail) override;
    void OnImage(const ImageIdentity& image, bool changed) override;
    void OnSerialRecord(const std::string& record, size_t ordinal, size_t total) override;
    void OnWrite(AnswerKind kind, const uint8_t* bytes, uint32_t length,
                 const WriteResult& result) override;

private:
    void Changed() const;
    // Keeps which device the port opened, its link resolved.
    void NoteOpened();

    CCommPort& m_port;
    CReconnectingPort& m_portLine;
    CStbLink& m_link;
    std::function<void()> m_onChanged;
    std::atomic<bool> m_keysToStb{true};

    mutable std::mutex m_mutex; // guards the fields below
    std::string m_message = "Ready";
    std::string m_openedDevice; // as opened, with its link resolved
    std::string m_openedLink;   // the link it was opened through, if any
    std::string m_record;       // the last serial-number record taken, "1000017,7 (3 of 500)"
    std::string m_serialSent;   // what the last serial-number box got
    std::string m_eraseSent;    // the last erase sent
    unsigned m_erases = 0;      // erase answers sent whole in this run
};

// Where a device path leads when it is a link; empty when it is no link or
// leads nowhere.
std::string ResolveDeviceLink(const std::string& device);
