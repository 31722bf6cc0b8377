/*
 * Prints and flushes status lines, and keeps the first failure's reason to decide the final line
 * and exit status.
 */
#include "SimReport.h"

void SimReport::Line(const std::string& text) {
    std::fprintf(m_out, "stbsim: %s\n", text.c_str());
    std::fflush(m_out);
}

void SimReport::Error(const std::string& text) {
    Line("error: " + text);
    Record(text);
}

void SimReport::Mismatch(const std::string& line, const std::string& reason) {
    Line(line);
    Record(reason);
}

int SimReport::Finish() {
    if (Failed()) {
        Line("done failed (" + m_reason + ")");
        return 1;
    }
    Line("done ok");
    return 0;
}

void SimReport::Record(const std::string& reason) {
    if (m_reason.empty()) {
        // An empty m_reason means success, so a failure without text is stored as "unknown".
        m_reason = reason.empty() ? "unknown" : reason;
    }
}
