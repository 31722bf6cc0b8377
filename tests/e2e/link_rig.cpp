/*
 * Wires a port, the engine, a view and a file prompt together, and runs the engine's receive loop
 * on a worker thread. Open must succeed before StartLoop, and Stop ends what both began. The two
 * recorders are shared between that worker and the test thread, so each locks its own mutex and
 * hands out copies.
 */
#include "link_rig.h"

#include <utility>

#include "support/WaitFor.h"

void RecordingView::PutText(const char* text, int length) {
    if (length > 0) {
        std::lock_guard lock(m_mutex);
        m_text.append(text, static_cast<size_t>(length));
    }
}

std::string RecordingView::Text() const {
    std::lock_guard lock(m_mutex);
    return m_text;
}

// The request is recorded even when no answer is queued, so a test can count requests that ended
// in a stop.
FileAnswer RecordingPrompt::RequestFile(const FileRequest& request) {
    std::lock_guard lock(m_mutex);
    m_requests.push_back(request);
    if (m_answers.empty()) {
        return FileAnswer::Stopping();
    }
    // Copied, because pop_front destroys the string that front refers to.
    const std::string answer = m_answers.front();
    m_answers.pop_front();
    return FileAnswer::Chosen(answer);
}

void RecordingPrompt::AnswerWith(const std::string& path) {
    std::lock_guard lock(m_mutex);
    m_answers.push_back(path);
}

std::vector<FileRequest> RecordingPrompt::Requests() const {
    std::lock_guard lock(m_mutex);
    return m_requests;
}

LinkRig::LinkRig(ITextSink& view, std::string capturePath)
    : m_view(view), m_capturePath(std::move(capturePath)) {}

LinkRig::~LinkRig() {
    Stop();
}

bool LinkRig::Open(const std::string& device, std::string* error) {
    // As the worker's start-up does with the settings' defaults: COM1,
    // 115200 bit/s, 8 data bits, no parity, one stop bit, no flow control.
    port.SetLineSettings({1, {115200, 8, 0, 0, kFlowNone}});
    port.SetDevicePath(device);
    if (port.Open() == 0) {
        *error = port.ErrorText();
        return false;
    }
    link.SetPort(&port);
    link.SetView(&m_view);
    link.SetFilePrompt(&prompt);
    // If this fails the port is already open, and stays so until Stop or the destructor closes it.
    if (!link.OpenCapture(m_capturePath.c_str())) {
        *error = "cannot create the capture file " + m_capturePath;
        return false;
    }
    return true;
}

void LinkRig::StartLoop() {
    m_worker = std::thread([this] { link.RunReceiveLoop(); });
}

bool LinkRig::WaitUntilPortClosed(std::chrono::milliseconds timeout) const {
    return WaitFor([this] { return !port.IsOpen(); }, timeout, std::chrono::milliseconds(5));
}

void LinkRig::Stop() {
    link.RequestStop();
    port.Close();
    // A thread that was never started or is already joined is not joinable, so a second Stop skips
    // the join.
    if (m_worker.joinable()) {
        m_worker.join();
    }
}
