#pragma once
// The engine wired to the recording fakes (engine_fakes.h), driven pass by
// pass as its receive loop would, with a small loader image in a folder of
// the test's own.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "engine_fakes.h"
#include "link/engine/StbLink.h"
#include "support/Bytes.h"
#include "support/TempDir.h"

// A header with a 3-byte body; a block with a 2-byte short field and a 4-byte
// data body; a block with a 2-byte data body: 14 segments.
inline const Bytes kImage = {0x11, 0x03, 0xA1, 0xA2, 0xA3, 0x22, 0x02, 0xB1, 0xB2,
                             0x33, 0x00, 0x04, 0xC1, 0xC2, 0xC3, 0xC4, 0xD1, 0xD2,
                             0x33, 0x00, 0x02, 0xE1, 0xE2, 0xF1, 0xF2};
// The STB's start and time request frames.
inline const Bytes kStart = {0x02, 0x01, 0x03};
inline const Bytes kTime = {0x02, 0x03, 0x03};

class EngineTest : public ::testing::Test {
protected:
    EngineTest() {
        link.SetPort(&port);
        link.SetView(&sink);
        link.SetFilePrompt(&prompt);
    }

    // Writes image as boot.sdl in the test's folder and has the engine serve it.
    std::string UseImage(const Bytes& image = kImage) {
        const std::string path = dir.WriteFile("boot.sdl", image);
        link.SetImagePath(path);
        return path;
    }

    // The loop's pass over bytes that have just arrived, by the engine's
    // mode; returns how far it got. The bytes are kept until the next pass.
    uint32_t Pass(const Bytes& bytes) {
        m_pass = bytes;
        link.NoteBytesArrived();
        const auto length = static_cast<uint32_t>(m_pass.size());
        return link.Mode() == kLinkModeSerial ? link.HandleSerialFrames(m_pass.data(), length)
                                              : link.HandleDownloadFrames(m_pass.data(), length);
    }

    TempDir dir;
    FakePort port;
    RecordingSink sink;
    CStbLink link;
    ScriptedPrompt prompt;

private:
    Bytes m_pass;
};
