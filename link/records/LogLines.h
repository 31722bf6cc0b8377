#pragma once
// The words of the protocol log: each frame, answer and console line as an
// engineer reads it when a boot loader misbehaves. Pure functions; the log
// (ProtocolLog.h) puts a timestamp and a direction in front:
//   "<-" what the STB sent, "->" what went to the STB, "--" what the engine did.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "link/api/AnswerKind.h"
#include "link/api/FrameEvent.h"
#include "link/api/LinkTypes.h"
#include "link/api/WriteResult.h"

// "02 01 0A 03"; at most max bytes, then " ..." and the count.
std::string LogHex(const uint8_t* bytes, uint32_t length, uint32_t max = 32);

// A whole frame: "STB start", "data request off=1234 len=512",
// "time request", "serial data request", ...
std::string DescribeFrame(LinkMode mode, const FrameEvent& event, const uint8_t* bytes);

// An answer: "ack 02 01 0A 03", "512 image bytes", "time 02 03 ...", and
// when the port took less: ": only 100 of 512 bytes went out (timed out)".
std::string DescribeAnswer(AnswerKind kind, const uint8_t* bytes, uint32_t length,
                           const WriteResult& result);

// "damaged frame 02 07 03: no command of this mode"
std::string DescribeDamaged(const uint8_t* bytes, uint32_t count, NotFrameReason reason);

// Console text as quoted lines, one per line of the STB's (each ends after
// its "\n"): "\"U-Boot 2011.12\\r\\n\"". Quotes and backslashes are escaped,
// other bytes outside printable ASCII written as \r, \n, \t or \xNN.
std::vector<std::string> QuoteConsoleText(std::string_view text);
