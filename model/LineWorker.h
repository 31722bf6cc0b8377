#pragma once
// One line's worker thread, the same under every front end: the settings
// file, the engine's partners, the port (a port that does not open leaves the
// loop idle until "Connect"), the report and the log, the capture file once
// the port opens; then the receive loop until the front end stops the engine.
//
// What a front end is told goes through say (the message row), from this
// thread: a damaged settings file, a report that cannot be written, a capture
// file under another name or none, a capture file that stops taking bytes.

#include <functional>
#include <string>

#include "link/platform/CaptureFile.h"

class CBootReport;
class CCommPort;
class CLineModel;
class CPromptGate;
class CLineRecords;
class CStbLink;
class IFilePrompt;
class ILinkPort;
class ITextSink;

struct LineWorkerParts {
    CStbLink& link;
    CLineModel& line;
    CLineRecords& records;
    CCommPort& port;
    ILinkPort& portLine; // the port as the engine uses it (it waits for a lost device)
    ITextSink& view;
    IFilePrompt& prompt;
    std::function<void(const std::string&)> say;
};

// Before the worker starts, the same under every front end: a device that
// went away (the port closes itself) or that other programs hold open is said
// in the message row, a lost device is waited for, the model and the prompt
// listen to the engine, and a start left unanswered goes into the report.
void WireLineEvents(CCommPort& port, CStbLink& link, CLineModel& line, CPromptGate& prompt,
                    CBootReport& report);

// Returns when the engine's loop ends (CStbLink::RequestStop).
void RunLineWorker(const LineWorkerParts& parts);

// What became of the capture file, when there is something to say: another
// name, or no capture at all ("" when it opened as asked). The view has had
// the engine's trace line.
std::string CaptureNote(const CaptureOutcome& outcome);
