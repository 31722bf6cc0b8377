#pragma once
// The PC's side of the simulator's line, scripted by the test with
// hard-coded replies; the simulator itself runs as a SimProcess.

#include <cstdint>
#include <string>

#include "support/Bytes.h"
#include "support/Deadline.h"
#include "support/FileContents.h"
#include "support/StbSim.h"
#include "support/TempDir.h"

class ScriptedPc {
public:
    explicit ScriptedPc(const std::string& path);
    // Takes an already open descriptor (a pty master the test created).
    explicit ScriptedPc(int fd);
    ~ScriptedPc();
    ScriptedPc(const ScriptedPc&) = delete;
    ScriptedPc& operator=(const ScriptedPc&) = delete;

    bool IsOpen() const { return m_fd >= 0; }

    // The next frame from the STB (STX, command, payload, ETX by the command's
    // length); the console text before it is kept in Text(). Empty on time-out.
    Bytes ReadFrame(int timeoutMs = 20000);

    void Write(const Bytes& bytes);

    const std::string& Text() const { return m_text; }

private:
    bool ReadByte(uint8_t* byte, const Deadline& deadline);

    int m_fd = -1;
    std::string m_text;
};

// The first complete request frames of the two modes, for comparisons.
inline const Bytes kStartFrame = {0x02, 0x01, 0x03};
inline const Bytes kTimeRequest = {0x02, 0x03, 0x03};
inline const Bytes kSerialRequest = {0x02, 0x34, 0x03};
inline const Bytes kEraseRequest = {0x02, 0x44, 0x03};
