#pragma once
// dvkova-cli's own messages: one line each on standard error, "dvkova-cli: "
// first.
//
// When standard output is the same terminal, the STB's text may have left a
// line unfinished there ("loading block 4" without its line end). A message
// written straight to standard error would then run on from it. While a run
// routes its messages through the output's writer, each one is written after
// the text queued before it, and the text's open line (and a progress line)
// is ended first, so the message starts on a line of its own.

#include <string>

class CFdTextSink;
class CQueuedOutput;

void Complain(const std::string& message);

// While it lives (or until End), messages go through output's writer, after
// the text queued before them, on a fresh line of view's terminal. Only for a
// terminal that standard output shares with standard error: elsewhere the
// two streams are apart and messages go straight out. End it before output
// stops, once no other thread may still say something.
class CMessageRoute {
public:
    CMessageRoute(CQueuedOutput& output, CFdTextSink& view, bool sharedTerminal);
    ~CMessageRoute() { End(); }
    CMessageRoute(const CMessageRoute&) = delete;
    CMessageRoute& operator=(const CMessageRoute&) = delete;

    void End();

private:
    friend void Complain(const std::string& message);
    // Writes line after the text queued so far, on a fresh line.
    void Post(std::string line) const;

    CQueuedOutput& m_output;
    CFdTextSink& m_view;
    bool m_on;
};
