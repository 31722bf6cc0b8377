#pragma once
// Reading what the engine showed: its trace lines, and the view that a
// stream of STB bytes should produce.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "link/api/LinkTypes.h"
#include "support/Bytes.h"

size_t CountOf(const std::string& text, const std::string& what);

// One trace line: "\r\n<<NAME>>" and what follows up to the next CR, LF or
// STX.
struct TraceLine {
    std::string name;
    std::string rest;
};
std::vector<TraceLine> TraceLines(const std::string& view);
std::vector<std::string> TraceNames(const std::string& view);

// "<<DATA_REQUEST>> off = X;len=L", as the engine prints it (no leading CR LF).
std::string DataRequestTrace(uint32_t offset, uint32_t length);

// A data request as the simulator reports it with --verbose.
struct SimRequest {
    uint32_t offset;
    uint32_t length;
    bool operator==(const SimRequest&) const = default;
};
std::vector<SimRequest> SimRequests(const std::vector<std::string>& lines);

// What the view shows for the STB's bytes when every frame is whole and
// answered once: each text byte as it came, each frame as its trace line, and
// text after a trace line on a line of its own unless it begins with CR or LF.
// nullopt when sent holds something else (a damaged or unknown frame).
std::optional<std::string> ExpectedView(const Bytes& sent, LinkMode mode, bool eraseFlag);

// The view without a last "<<PORT LOST>>" trace line (the STB's line went away
// after the run); found says whether there was one.
std::string WithoutPortLost(const std::string& view, bool* found);

// The console text in sent: every byte outside the frames.
std::optional<std::string> TextOf(const Bytes& sent, LinkMode mode);
