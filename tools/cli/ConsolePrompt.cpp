#include "ConsolePrompt.h"

#include <cerrno>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "FdTextSink.h"
#include "link/StbLink.h"

namespace {

constexpr size_t kMaxLine = 4096; // longer input is no path we could take anyway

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
                               CFdTextSink* output)
    : m_link(link), m_inFd(inFd), m_errFd(errFd), m_interactive(interactive), m_output(output) {
    m_cancelFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

CConsolePrompt::~CConsolePrompt() {
    if (m_cancelFd >= 0) {
        close(m_cancelFd);
    }
}

void CConsolePrompt::Cancel() {
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t ignored = write(m_cancelFd, &one, sizeof one);
}

FileAnswer CConsolePrompt::RequestFile(const FileRequest& request) {
    if (m_output != nullptr) {
        m_output->FinishLine(); // same thread as the engine's text: no race
    }
    if (!m_interactive) {
        GiveUp(DescribeFileRequest(request));
        return FileAnswer::Stopping();
    }
    return AskOnTerminal(request);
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
        pollfd fds[2] = {{m_cancelFd, POLLIN, 0}, {m_inFd, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return LineResult::EndOfInput;
        }
        if (fds[0].revents != 0) {
            return LineResult::Cancelled;
        }
        // One byte at a time: whatever follows the line end stays unread.
        char c = 0;
        const ssize_t n = read(m_inFd, &c, 1);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        if (n <= 0) {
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
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(m_errFd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        done += static_cast<size_t>(n);
    }
}
