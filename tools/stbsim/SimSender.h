#pragma once
// Everything the simulated STB sends goes through here, so the misbehaviour
// switches apply to every frame alike: random noise before a frame, a frame
// cut into pieces with pauses between them. Pacing is the line's own (SimLine).

#include <random>
#include <string>

#include "SimLine.h"
#include "SimOptions.h"

class FrameSender {
public:
    FrameSender(SimLine& line, const Misbehaviour& misbehave)
        : m_line(line), m_misbehave(misbehave), m_random(misbehave.seed) {}

    // Console text, written as it is.
    LineResult Text(const std::string& text);

    // One frame, with the noise and splitting the switches ask for.
    LineResult Frame(const Bytes& frame);

    // With --dot: a progress dot, then a pause of 1.5 to 3 ms, as a boot
    // loader prints before it asks for the next piece. Otherwise nothing.
    LineResult DotBeforeRequest();

private:
    uint32_t Random(uint32_t below) { return static_cast<uint32_t>(m_random() % below); }
    LineResult Noise();
    LineResult StrayStx();

    SimLine& m_line;
    Misbehaviour m_misbehave;
    std::mt19937 m_random; // fixed algorithm: the same seed gives the same run
};
