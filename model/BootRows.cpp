/*
 * Builds the two status rows and limits how often they are redrawn. Progress changes and new
 * images end in RequestRepaint, which calls the front end's handler; the front end answers with
 * TakeRepaint and then reads Rows(). The row texts are shared under m_mutex, the request flags are
 * atomic.
 */
#include "BootRows.h"

#include "link/image/ImageStore.h"

CBootRows::CBootRows() {
    m_progress.SetChangeHandler([this](const BootProgressState& state) {
        // Running with both counts at zero is a boot that has just begun; later counts can wait
        // for the gate.
        const bool begunOrEnded = state.phase != BootProgressState::Phase::Running ||
                                  (state.segmentsAsked == 0 && state.bytesServed == 0);
        RequestRepaint(begunOrEnded);
    });
}

std::string CBootRows::DescribeImage(const ImageIdentity& image) {
    // The name without its folders, whichever separator the path used.
    const size_t folder = image.name.find_last_of("\\/");
    const std::string name =
        folder == std::string::npos ? image.name : image.name.substr(folder + 1);
    return name + ", " + std::to_string(image.size) + " bytes, " + std::to_string(image.segments) +
           " segments, sha256 " + image.sha256.substr(0, kShortShaDigits);
}

void CBootRows::OnImage(const ImageIdentity& image, bool changed) {
    m_progress.OnImage(image, changed); // counted before the rows are read
    {
        std::lock_guard lock(m_mutex);
        m_imageText = DescribeImage(image);
        m_imageChanged = changed;
    }
    RequestRepaint(true);
}

void CBootRows::RequestRepaint(bool urgent) {
    if (urgent) {
        m_urgent.store(true);
    }
    // exchange returns the old value, so requests made before TakeRepaint clears the flag do not
    // call the handler again.
    if (!m_asked.exchange(true) && m_onRepaint) {
        m_onRepaint();
    }
}

bool CBootRows::TakeRepaint(Clock::time_point now, Clock::duration* wait, bool heldBackEnded) {
    // Cleared before the gate is asked, so a change arriving meanwhile raises a new request.
    m_asked.store(false);
    if (m_gate.Allow(now, heldBackEnded || m_urgent.exchange(false))) {
        return true;
    }
    *wait = m_gate.Wait(now);
    return false;
}

bool CBootRows::SetSerialRow(const std::string& text) {
    std::lock_guard lock(m_mutex);
    if (m_serialRow == text) {
        return false;
    }
    m_serialRow = text;
    return true;
}

CBootRows::Texts CBootRows::Rows() const {
    std::lock_guard lock(m_mutex);
    if (!m_serialRow.empty()) {
        return {m_serialRow, ""}; // a download's progress is not this mode's
    }
    if (m_imageText.empty()) {
        return {kNoStbYet, m_progress.Line()};
    }
    return {(m_imageChanged ? "Image changed: " : "Image: ") + m_imageText, m_progress.Line()};
}
