#include "BootReport.h"

#include <algorithm>
#include <cstddef>

#include "link/api/AnswerKind.h"

namespace {

// A box's mode until its acknowledgement may say "erase".
const char* ModeName(LinkMode mode) {
    return mode == kLinkModeSerial ? "serial" : "download";
}

} // namespace

CBootReport::CBootReport(ITextSink* view, EventClock clock)
    : m_view(view), m_clock(std::move(clock)) {
    ReadTimeZone();
}

CBootReport::~CBootReport() {
    Finish();
}

void CBootReport::SetPortSource(std::function<ReportPort()> source) {
    std::lock_guard lock(m_mutex);
    m_portSource = std::move(source);
}

std::string CBootReport::Open(const std::string& path, const std::vector<NamedFile>& others) {
    std::lock_guard lock(m_mutex);
    m_path = path;
    m_said = false;
    const std::string why = m_file.Open(path, others);
    if (!why.empty()) {
        Say(why);
    }
    return why;
}

void CBootReport::SetLineSink(std::function<std::string(const std::string&)> sink,
                              const std::string& shown) {
    std::lock_guard lock(m_mutex);
    m_sink = std::move(sink);
    m_path = shown;
    m_said = false;
}

std::string CBootReport::Path() const {
    std::lock_guard lock(m_mutex);
    return m_path;
}

void CBootReport::Finish() {
    std::lock_guard lock(m_mutex);
    EndBox();
    WriteEnded();
}

void CBootReport::OnFrame(LinkMode mode, const FrameEvent& event, const uint8_t* /*bytes*/) {
    std::lock_guard lock(m_mutex);
    m_inRecovery = false;
    if (event.command == frame::kCmdStart) {
        if (m_box && !m_box->acknowledged && !m_box->portLost && m_box->mode == ModeName(mode)) {
            ++m_box->startFrames; // the same box, trying again
            return;
        }
        EndBox();
        WriteEnded(); // at once: a file dialog may keep this start frame waiting
        BeginBox(mode);
    } else if (m_box && mode == kLinkModeDownload && event.command == frame::kCmdDataRequest) {
        ++m_box->asked;
    }
}

void CBootReport::NoteUnanswered(const std::string& why) {
    std::lock_guard lock(m_mutex);
    if (m_box) {
        m_box->unanswered = why;
    }
}

void CBootReport::OnDamaged(LinkMode, const uint8_t*, uint32_t, NotFrameReason) {
    std::lock_guard lock(m_mutex);
    m_inRecovery = false;
}

void CBootReport::OnRecovery() {
    std::lock_guard lock(m_mutex);
    m_inRecovery = true;
    if (m_box) {
        ++m_box->recoveries;
    }
}

void CBootReport::OnWrite(AnswerKind kind, const uint8_t* bytes, uint32_t length,
                          const WriteResult& result) {
    std::lock_guard lock(m_mutex);
    if (m_box) {
        NoteAnswer(kind, bytes, length, result);
        m_box->duration = m_clock.Steady() - m_boxStart;
    }
}

// A data request that arrived damaged and was answered by the recovery was
// asked all the same; so was the segment the recovery sends unasked.
void CBootReport::NoteAnswer(AnswerKind kind, const uint8_t* bytes, uint32_t length,
                             const WriteResult& result) {
    const bool whole = result.Complete(length);
    switch (kind) {
    case AnswerKind::StartAck:
        // The box's time is the line's from here: a file dialog before the
        // acknowledgement kept the user, not the box.
        m_boxStart = m_clock.Steady();
        m_box->acknowledged = whole;
        if (m_box->mode != "download" && length > 2 && bytes[2] == frame::kAckErase) {
            m_box->mode = "erase";
        }
        break;
    case AnswerKind::ImageBytes:
    case AnswerKind::ImageBytesUnasked:
        m_box->bytesServed += std::min(result.written, length);
        if (m_inRecovery) {
            ++m_box->asked;
        }
        break;
    case AnswerKind::SerialData:
    case AnswerKind::EraseData:
        m_box->recordSent = m_box->recordSent || whole;
        break;
    case AnswerKind::TimeReply:
    case AnswerKind::TypedKeys:
        break;
    }
}

void CBootReport::OnImage(const ImageIdentity& image, bool /*changed*/) {
    std::lock_guard lock(m_mutex);
    if (m_box) {
        m_box->haveImage = true;
        m_box->imageName = image.name;
        m_box->imageSize = image.size;
        m_box->sha256 = image.sha256;
        m_box->segments = image.segments;
    }
}

void CBootReport::OnSerialRecord(const std::string& record, size_t, size_t) {
    std::lock_guard lock(m_mutex);
    if (m_box) {
        m_box->serialRecord = record;
    }
}

// A closed or vanished port ends the box at once: whatever comes after it
// is another box, or this one started again.
void CBootReport::OnPortEvent(PortEventKind kind, const std::string& detail) {
    std::lock_guard lock(m_mutex);
    if (kind == PortEventKind::Opened) {
        m_portName = detail;
        return;
    }
    if (m_box && kind == PortEventKind::Lost) {
        m_box->portLost = true;
    }
    EndBox();
    WriteEnded();
}

// A line that failed (a full disk) is tried again once a pass is done.
void CBootReport::OnPassDone() {
    std::lock_guard lock(m_mutex);
    if (!m_ended.empty()) {
        WriteEnded();
    }
}

void CBootReport::BeginBox(LinkMode mode) {
    BootRecord box;
    box.started = m_clock.Wall();
    box.mode = ModeName(mode);
    if (m_portSource) {
        const ReportPort port = m_portSource();
        box.port = port.name;
        box.device = port.device;
    } else {
        box.port = m_portName;
    }
    m_boxStart = m_clock.Steady();
    m_box = std::move(box);
}

void CBootReport::EndBox() {
    if (m_box) {
        m_ended.push_back(std::move(*m_box));
        m_box.reset();
    }
}

// A line that could not be added (a full disk) stays to be tried again with
// the next one, so a box is lost only with the program.
void CBootReport::WriteEnded() {
    size_t written = 0;
    const bool open = m_sink || m_file.IsOpen();
    for (; written < m_ended.size() && open; ++written) {
        const std::string why = m_sink
                                    ? m_sink(ReportLine(m_ended[written]))
                                    : m_file.Append(ReportLine(m_ended[written]), ReportHeader());
        if (!why.empty()) {
            Say("cannot add a line: " + why);
            break;
        }
    }
    if (!open) {
        written = m_ended.size(); // said when it would not open; nowhere to keep them
    }
    m_ended.erase(m_ended.begin(), m_ended.begin() + static_cast<std::ptrdiff_t>(written));
}

void CBootReport::Say(const std::string& problem) {
    if (m_said || m_view == nullptr) {
        return;
    }
    m_said = true;
    const std::string line =
        "\r\n<<REPORT FILE ERROR>> " + m_path + ": " + problem + "; boxes served are not recorded";
    m_view->PutText(line.data(), static_cast<int>(line.size()));
}
