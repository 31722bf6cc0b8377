#pragma once
// The engine's file prompt on the command line.
//
// With a terminal on standard input it asks for a path on standard error and
// reads one line; an empty line means "not now" (the start frame goes
// unanswered and the next one asks again), the end of input gives up. Without a terminal nobody can
// answer: it says which file could not be used and why, and gives up at once. Giving up stops the
// engine, and GaveUp() then tells the program to end with its "no usable file" status.
//
// RequestFile runs on the engine's worker; Cancel may come from any thread
// and makes a waiting prompt return at once.

#include <atomic>
#include <functional>
#include <string>

#include "link/api/LinkHost.h"
#include "link/platform/WakeEvent.h"

class CQueuedOutput;
class CStbLink;

class CConsolePrompt : public IFilePrompt {
public:
    // link is stopped when the prompt gives up. output, when given, is where
    // the STB's text goes; the text queued there is written and its open
    // line ended before the prompt speaks (for a short while at most, when
    // the output does not move), so the question starts a line.
    CConsolePrompt(CStbLink& link, int inFd, int errFd, bool interactive,
                   CQueuedOutput* output = nullptr);
    ~CConsolePrompt() override;
    CConsolePrompt(const CConsolePrompt&) = delete;
    CConsolePrompt& operator=(const CConsolePrompt&) = delete;

    FileAnswer RequestFile(const FileRequest& request) override;

    // Any thread: a waiting prompt returns Stopping now, and every later one too.
    void Cancel();

    // Called with true before the prompt reads a line from the terminal and
    // with false after it (dvkova-cli --keys: the terminal's line input
    // while asking, raw keys for the STB otherwise). Set it before the engine runs.
    void SetLineInputSwitch(std::function<void(bool lineInput)> switchTo) {
        m_lineInput = std::move(switchTo);
    }

    // True once the prompt gave up because no file could come.
    bool GaveUp() const { return m_gaveUp.load(); }

private:
    enum class LineResult { Line, EndOfInput, Cancelled };

    FileAnswer AskOnTerminal(const FileRequest& request);
    LineResult ReadLine(std::string* line);
    void GiveUp(const std::string& message);
    void Say(const std::string& text);

    CStbLink& m_link;
    int m_inFd;
    int m_errFd;
    bool m_interactive;
    CQueuedOutput* m_output;
    CWakeEvent m_cancel; // stays set once Cancel has run
    std::function<void(bool)> m_lineInput;
    std::atomic<bool> m_gaveUp{false};
};

// "cannot use loader image '/x/boot.sdl': No such file or directory", or, when
// no file was named, "no loader image chosen; name one with --file".
std::string DescribeFileRequest(const FileRequest& request);
