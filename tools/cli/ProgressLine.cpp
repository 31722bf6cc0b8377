#include "ProgressLine.h"

#include "ConsoleIo.h"
#include "FdTextSink.h"
#include "QueuedOutput.h"
#include "link/platform/WriteAll.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {
constexpr const char* kClearToEnd = "\x1b[K";
// Up one row and along it to where its text ends: back to the end of the
// text line the progress line was drawn below.
std::string BackToTextRow(size_t column) {
    std::string back = "\x1b[A\r";
    if (column > 0) {
        back += "\x1b[" + std::to_string(column) + "C";
    }
    return back;
}
} // namespace

CProgressLine::CProgressLine(int fd, bool sharesScreen) : m_fd(fd), m_sharesScreen(sharesScreen) {}

bool CProgressLine::ErrorIsTerminal() {
    return isatty(STDERR_FILENO) != 0;
}

bool CProgressLine::OutputSharesTerminal() {
    struct stat out {};
    struct stat err {};
    return isatty(STDOUT_FILENO) != 0 && isatty(STDERR_FILENO) != 0 &&
           fstat(STDOUT_FILENO, &out) == 0 && fstat(STDERR_FILENO, &err) == 0 &&
           out.st_rdev == err.st_rdev;
}

// A boot that begins or ends is drawn at once; the counts in between wait
// for the gate, the newest kept for End.
void CProgressLine::Show(const BootProgressState& state, bool textLineOpen) {
    const std::string text = CBootProgress::Describe(state);
    if (text.empty()) {
        return;
    }
    const bool begins = state.phase == BootProgressState::Phase::Running &&
                        state.segmentsAsked == 0 && state.bytesServed == 0;
    const bool ends = state.phase != BootProgressState::Phase::Running;
    std::lock_guard lock(m_mutex);
    m_wiped.store(false);
    if (begins && m_shown.load()) {
        Put("\n"); // the boot before keeps its last line
        m_shown.store(false);
    }
    if (!m_gate.Allow(Clock::now(), begins || ends)) {
        m_held = text;
        m_heldLineOpen = textLineOpen;
        return;
    }
    m_held.clear();
    Draw(text, textLineOpen);
    if (ends) {
        // On a shared screen the next text line starts with its own line
        // break; a line feed here would leave an empty row before it.
        if (!m_sharesScreen) {
            Put("\n");
        }
        m_shown.store(false);
    }
}

bool CProgressLine::End() {
    std::lock_guard lock(m_mutex);
    m_wiped.store(false);
    if (!m_held.empty()) {
        Draw(m_held, m_heldLineOpen);
        m_held.clear();
    }
    if (!m_shown.load()) {
        return false;
    }
    Put("\n");
    m_shown.store(false);
    return m_sharesScreen;
}

// On a shared screen the line takes a row of its own below unfinished text.
void CProgressLine::Draw(const std::string& text, bool textLineOpen) {
    std::string bytes;
    if (!m_shown.load() && m_sharesScreen && textLineOpen) {
        bytes = "\r\n";
        m_ownRow = true;
    } else if (!m_shown.load()) {
        m_ownRow = false;
    }
    bytes += "\r" + text + kClearToEnd;
    Put(bytes);
    m_drawn = text;
    m_shown.store(true);
}

void CProgressLine::Wipe() {
    std::lock_guard lock(m_mutex);
    if (!m_shown.load()) {
        return;
    }
    Put(std::string("\r") + kClearToEnd + (m_ownRow ? BackToTextRow(m_textColumn.load()) : ""));
    m_shown.store(false);
    m_wiped.store(true);
}

void CProgressLine::Redraw(bool textLineOpen) {
    std::lock_guard lock(m_mutex);
    if (m_wiped.exchange(false)) {
        Draw(m_held.empty() ? m_drawn : m_held, textLineOpen);
        m_held.clear();
    }
}

void CProgressLine::Put(const std::string& bytes) {
    // A terminal that refuses: the progress is not worth more.
    (void)WriteAll(m_fd, bytes.data(), bytes.size());
}

namespace {

// The changes not yet drawn, shared by the worker that tells them and the
// writer that draws them. One redraw is queued at a time.
struct PendingProgress {
    std::mutex mutex;
    std::vector<BootProgressState> states;
    bool queued = false;

    static bool Milestone(const BootProgressState& state) {
        return state.phase != BootProgressState::Phase::Running ||
               (state.segmentsAsked == 0 && state.bytesServed == 0);
    }
    // True when a redraw must be queued.
    bool Add(const BootProgressState& state) {
        std::lock_guard lock(mutex);
        if (!states.empty() && !Milestone(states.back())) {
            states.back() = state;
        } else {
            states.push_back(state);
        }
        return !std::exchange(queued, true);
    }
    std::vector<BootProgressState> Take() {
        std::lock_guard lock(mutex);
        queued = false;
        return std::exchange(states, {});
    }
};

} // namespace

std::unique_ptr<CProgressLine> ShowProgressOnTerminal(CBootProgress& progress, CFdTextSink& view,
                                                      CQueuedOutput& output) {
    if (!CProgressLine::ErrorIsTerminal()) {
        return nullptr;
    }
    auto line =
        std::make_unique<CProgressLine>(STDERR_FILENO, CProgressLine::OutputSharesTerminal());
    CProgressLine* shown = line.get();
    view.SetProgressLine(shown);
    auto pending = std::make_shared<PendingProgress>();
    // LineOpen is read on the writer, which writes the view.
    auto draw = [shown, &view, pending] {
        for (const BootProgressState& state : pending->Take()) {
            shown->Show(state, view.LineOpen());
        }
    };
    progress.SetChangeHandler([pending, &output, draw](const BootProgressState& state) {
        if (pending->Add(state)) {
            output.Post(draw);
        }
    });
    return line;
}
