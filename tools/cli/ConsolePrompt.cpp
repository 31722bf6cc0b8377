#include "ConsolePrompt.h"

#include "ConsoleIo.h"
#include "QueuedOutput.h"
#include "link/engine/StbLink.h"
#include "link/platform/WriteAll.h"

namespace {

constexpr size_t kMaxLine = 4096; // longer input is no path we could take anyway
// How long the question waits for the text before it to be written.
constexpr std::chrono::milliseconds kOutputWait{500};

const char* FileKind(LinkMode mode) {
    return mode == kLinkModeSerial ? "serial-number list" : "loader image";
}

std::string Trim(const std::string& text) {
    const char* space = " \t\r\n";
    const size_t first = text.find_first_not_of(space);
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

} // namespace

std::string DescribeFileRequest(const FileRequest& request) {
    const std::string kind = FileKind(request.mode);
    if (request.path.empty()) {
        return "no " + kind + " chosen; name one with --file";
    }
    // The engine's reason starts with the path; the message names it once.
    std::string why = request.reason;
    const std::string prefix = request.path + ": ";
    if (why.rfind(prefix, 0) == 0) {
        why.erase(0, prefix.size());
    }
    return "cannot use " + kind + " '" + request.path + "': " + why;
}

CConsolePrompt::CConsolePrompt(CStbLink& link, int inFd, int errFd, bool interactive,
                               CQueuedOutput* output)
    : m_link(link), m_inFd(inFd), m_errFd(errFd), m_interactive(interactive), m_output(output) {}

CConsolePrompt::~CConsolePrompt() = default;

void CConsolePrompt::Cancel() {
    m_cancel.Signal();
}

FileAnswer CConsolePrompt::RequestFile(const FileRequest& request) {
    if (m_output != nullptr) {
        (void)m_output->FinishLine(kOutputWait);
    }
    if (!m_interactive) {
        GiveUp(DescribeFileRequest(request));
        return FileAnswer::Stopping();
    }
    if (!m_lineInput) {
        return AskOnTerminal(request);
    }
    m_lineInput(true);
    FileAnswer answer = AskOnTerminal(request);
    m_lineInput(false);
    return answer;
}

FileAnswer CConsolePrompt::AskOnTerminal(const FileRequest& request) {
    const std::string kind =
        request.mode == kLinkModeSerial ? "Serial-number list" : "Loader image";
    for (;;) {
        Say(kind + " needed (" + request.reason + "). Path, or Enter to skip this start: ");
        std::string line;
        const LineResult got = ReadLine(&line);
        if (got == LineResult::Cancelled) {
            Say("\n");
            return FileAnswer::Stopping();
        }
        if (got == LineResult::EndOfInput) {
            Say("\n");
            GiveUp(DescribeFileRequest(request) + "; no other file given");
            return FileAnswer::Stopping();
        }
        const std::string path = Trim(line);
        if (path.empty()) {
            return FileAnswer::Cancelled();
        }
        if (path.size() < CStbLink::kPathSize) {
            return FileAnswer::Chosen(path);
        }
        Say("dvkova-cli: that path is too long (at most " +
            std::to_string(CStbLink::kPathSize - 1) + " characters)\n");
    }
}

// Reads up to a line end, waiting on the input and the cancel event together,
// so that a stop never waits for the user.
CConsolePrompt::LineResult CConsolePrompt::ReadLine(std::string* line) {
    for (;;) {
        // One byte at a time: whatever follows the line end stays unread.
        char c = 0;
        const ByteRead got = ReadByteUnlessCancelled(m_inFd, m_cancel, &c);
        if (got == ByteRead::Cancelled) {
            return LineResult::Cancelled;
        }
        if (got == ByteRead::EndOfInput) {
            // A line cut short by the end of input still counts as a line.
            return line->empty() ? LineResult::EndOfInput : LineResult::Line;
        }
        if (c == '\n') {
            return LineResult::Line;
        }
        if (line->size() < kMaxLine) {
            line->push_back(c);
        }
    }
}

void CConsolePrompt::GiveUp(const std::string& message) {
    Say("dvkova-cli: " + message + "\n");
    m_gaveUp.store(true);
    m_link.RequestStop();
}

void CConsolePrompt::Say(const std::string& text) {
    (void)WriteAll(m_errFd, text.data(), text.size());
}
