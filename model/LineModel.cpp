#include "LineModel.h"

#include <filesystem>
#include <system_error>

#include "link/api/AnswerKind.h"
#include "link/engine/FileCheck.h"
#include "link/engine/StbLink.h"
#include "serial/CommPort.h"
#include "serial/LineFields.h"
#include "serial/ReconnectingPort.h"
#include "settings/SettingCfg.h"
#include "settings/SettingsDir.h"

namespace {

std::string FileName(const std::string& path) {
    return path.empty() ? std::string() : std::filesystem::path(path).filename().string();
}

} // namespace

std::string ResolveDeviceLink(const std::string& device) {
    std::error_code error;
    if (device.empty() || !std::filesystem::is_symlink(device, error)) {
        return {};
    }
    const std::filesystem::path target = std::filesystem::canonical(device, error);
    return error ? std::string() : target.string();
}

CLineModel::CLineModel(CCommPort& port, CReconnectingPort& portLine, CStbLink& link)
    : m_port(port), m_portLine(portLine), m_link(link) {}

PortFacts CLineModel::Port() const {
    PortFacts facts;
    facts.name = m_port.DisplayName();
    if (m_port.IsOpen()) {
        facts.state = PortFacts::State::Open;
        facts.line = DescribeLine(m_port.GetLineSettings().line);
    } else if (m_portLine.Waiting()) {
        facts.state = PortFacts::State::Waiting;
    }
    std::lock_guard lock(m_mutex);
    // While open or waited for, the device is the one opened; the settings'
    // device may have changed meanwhile, or its link may be gone.
    if (facts.state != PortFacts::State::Closed && !m_openedDevice.empty()) {
        facts.device = m_openedDevice;
    } else {
        facts.device = m_port.DevicePath();
        facts.target = ResolveDeviceLink(facts.device);
    }
    return facts;
}

StatusRows CLineModel::Rows() const {
    ModeFacts mode;
    mode.choice = Choice();
    mode.file = FileName(m_link.Path(ModeOf(mode.choice)));
    StatusRows rows;
    rows.state = DescribeState(Port(), mode);
    std::lock_guard lock(m_mutex);
    rows.message = m_message;
    if (mode.choice == LinkChoice::Serial) {
        rows.serial = m_serialSent.empty() ? "Serial numbers: none given yet" : m_serialSent;
    } else if (mode.choice == LinkChoice::Erase) {
        rows.serial = m_eraseSent.empty() ? "Erase: no STB erased yet" : m_eraseSent;
    }
    return rows;
}

LinkChoice CLineModel::Choice() const {
    return ChoiceOf(m_link.Mode(), m_link.EraseKey());
}

ModeMarks CLineModel::Marks() const {
    const LinkChoice now = Choice();
    ModeMarks marks;
    marks.serialChecked = now == LinkChoice::Serial;
    marks.eraseChecked = now == LinkChoice::Erase;
    marks.openButton = now == LinkChoice::Download ? "Open SDL" : "Open SER";
    return marks;
}

bool CLineModel::Connected() const {
    return m_port.IsOpen() || m_portLine.Waiting();
}

void CLineModel::SetMessage(const std::string& text) {
    {
        std::lock_guard lock(m_mutex);
        m_message = text;
    }
    Changed();
}

void CLineModel::WatchForPortReturn() {
    m_portLine.SetEnabled(true);
    m_portLine.SetNoticeHandler([this](CReconnectingPort::Notice notice, const std::string& text) {
        using Notice = CReconnectingPort::Notice;
        if (notice == Notice::Back) {
            // The settings may have named another port while it waited.
            m_link.SetPortName(m_port.DisplayName());
        }
        m_link.Trace("\r\n<<%s>> %s", CReconnectingPort::TraceName(notice), text.c_str());
        SetMessage(notice == Notice::GaveUp
                       ? text + "; Setting > Connect opens the port once it is back"
                       : text);
    });
}

bool CLineModel::OpenPort(bool quietOnSuccess) {
    m_link.SetPortName(m_port.DisplayName()); // the settings may have named another port
    if (m_port.Open() == 0) {
        SetMessage(m_port.ErrorText() + kPortNextStep);
        return false;
    }
    // The engine tells an opening only when its loop sees the port closed
    // first; a quick Disconnect and Connect may pass unseen.
    NoteOpened();
    if (!quietOnSuccess) {
        SetMessage("Ready");
    }
    return true;
}

void CLineModel::NoteOpened() {
    const std::string opened = m_port.OpenedPath();
    const std::string target = ResolveDeviceLink(opened);
    std::lock_guard lock(m_mutex);
    m_openedDevice = target.empty() ? opened : target;
    m_openedLink = target.empty() ? std::string() : opened;
}

void CLineModel::UseSettings(const CSettingCfg& cfg) {
    m_port.SetLineSettings(cfg.GetLineSettings());
    m_port.SetComLinkDirectory(SettingsDirectory()); // where "com1" may point elsewhere
}

void CLineModel::ToggleConnect() {
    if (!Connected()) {
        OpenPort();
        return;
    }
    const bool wasWaiting = m_portLine.Waiting();
    m_portLine.StopWaiting(); // first, so a loss that races the close starts no wait
    m_port.Close();
    if (wasWaiting) {
        SetMessage(m_port.DisplayName() +
                   ": no longer waiting for the device; Setting > Connect opens the port");
    } else {
        SetMessage("Disconnected - Setting > Connect opens the port again");
    }
}

void CLineModel::ApplySettings(const CSettingCfg& cfg, bool saved, const std::string& linkProblem) {
    const bool inUse = m_port.IsOpen() || m_portLine.Waiting();
    UseSettings(cfg);
    bool opened = true;
    if (inUse) {
        // The line in use takes the new port at once; a wait for the old
        // device ends, so that it cannot open the old port behind the user's back.
        m_portLine.StopWaiting();
        m_port.Close();
        opened = OpenPort(); // says "Ready" or why not
    }
    std::string note;
    if (!linkProblem.empty()) {
        note = "The device was not changed: " + linkProblem;
    } else if (!saved) {
        note = "The settings could not be saved to " + CSettingCfg::GetFilePath() +
               "; they apply until the program ends";
    } else if (!inUse) {
        // Whatever the old port's trouble was, it is not this port's.
        note = "Settings taken; Setting > Connect opens " + m_port.DisplayName();
    }
    if (!note.empty()) {
        SetMessage(opened ? note : note + "; " + m_port.ErrorText() + kPortNextStep);
    }
    Changed();
}

void CLineModel::ApplyChosenSettings(const ChosenSettings& chosen) {
    CSettingCfg cfg;
    if (chosen.saved) {
        cfg.Load();
    } else {
        cfg.SetIndices(chosen.port, chosen.baud, chosen.dataBits, chosen.parity, chosen.stopBits,
                       chosen.flow);
    }
    ApplySettings(cfg, chosen.saved, chosen.linkProblem);
}

void CLineModel::FileChosen(LinkMode mode, const std::string& path) {
    const bool serial = mode == kLinkModeSerial;
    const std::string problem = CheckChosenFile(mode, path);
    if (!problem.empty()) {
        SetMessage(problem + " - " + (serial ? "Open SER" : "Open SDL") + " chooses another");
        return;
    }
    SetMessage(FileName(path) + (serial ? " is the serial-number list" : " is the loader image"));
}

bool CLineModel::TypeKeys(const std::string& bytes) {
    if (!KeysToStb() || bytes.empty()) {
        return false;
    }
    if (!m_link.SendKeys(bytes.data(), bytes.size())) {
        SetMessage("Keys not sent: the STB is not taking them as fast as they are typed");
        return false;
    }
    return true;
}

// The order of the two writes keeps the worker from ever seeing a state the
// menu does not offer: the erase flag is set before serial-number mode
// begins, and cleared only once download mode has begun.
void CLineModel::ChooseMode(ModeItem item) {
    const LinkChoice next = AfterChoosing(Choice(), item);
    if (next == LinkChoice::Download) {
        m_link.SetMode(kLinkModeDownload);
        m_link.SetEraseKey(0);
    } else {
        m_link.SetEraseKey(EraseKeyOf(next));
        m_link.SetMode(kLinkModeSerial);
    }
    Changed();
}

ReportPort CLineModel::ReportedPort() const {
    ReportPort port{m_port.DisplayName(), {}};
    std::lock_guard lock(m_mutex);
    port.device = m_openedDevice.empty() ? m_port.DevicePath() : m_openedDevice;
    if (!m_openedLink.empty()) {
        port.device += " via " + m_openedLink;
    }
    return port;
}

void CLineModel::OnPortEvent(PortEventKind kind, const std::string& /*detail*/) {
    if (kind == PortEventKind::Opened) {
        NoteOpened();
    }
    Changed();
}

void CLineModel::OnImage(const ImageIdentity& /*image*/, bool /*changed*/) {
    Changed(); // the engine may have taken the file from a prompt just now
}

void CLineModel::OnSerialRecord(const std::string& record, size_t ordinal, size_t total) {
    std::lock_guard lock(m_mutex);
    m_record = record + " (" + std::to_string(ordinal) + " of " + std::to_string(total) + ")";
}

void CLineModel::OnWrite(AnswerKind kind, const uint8_t* /*bytes*/, uint32_t length,
                         const WriteResult& result) {
    if (kind != AnswerKind::SerialData && kind != AnswerKind::EraseData) {
        return;
    }
    const bool whole = result.Complete(length);
    {
        std::lock_guard lock(m_mutex);
        if (kind == AnswerKind::EraseData) {
            m_erases += whole ? 1 : 0;
            m_eraseSent = whole ? "Erase sent: the STB erases its key data (" +
                                      std::to_string(m_erases) + " this run)"
                                : "Erase not sent whole: the STB may keep its key data";
        } else {
            m_serialSent = whole ? "Serial number sent: " + m_record
                                 : "Serial number not sent whole: " + m_record;
        }
    }
    Changed();
}

void CLineModel::Changed() const {
    if (m_onChanged) {
        m_onChanged();
    }
}
