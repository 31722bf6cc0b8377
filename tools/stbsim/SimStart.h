#pragma once
// What every script shares: the session (line, sender, report, options), the
// reporting of a line that failed, and the start handshake.

#include <cstdint>
#include <string>

#include "SimLine.h"
#include "SimOptions.h"
#include "SimReport.h"
#include "SimSender.h"

struct SimSession {
    SimLine& line;
    FrameSender& sender;
    SimReport& report;
    const SimOptions& options;
};

// True for Ok. Otherwise reports the failure ("interrupted by signal", or what
// the line said while doing `during`) and returns false.
bool LineOk(SimSession& session, LineResult result, const std::string& during);

// Prints the console text once, sends the start frame, and re-sends it every
// --retry until the PC answers 02 01 x 03 or --timeout runs out. Bytes that are
// not an answer are skipped. With onlyAck set, answers with another x are
// skipped as well; otherwise the first answer is taken. Stores x in *ack.
// Returns false (reported) when no answer came.
bool StartHandshake(SimSession& session, bool onlyAck, uint8_t wantedAck, uint8_t* ack);
