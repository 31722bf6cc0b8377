/*
 * Plays the PC's end of a serial line over a raw-mode terminal descriptor that the object owns and
 * closes. ReadFrame draws single bytes through ReadByte under one deadline and sorts them into
 * console text, which builds up across calls, and one request frame; Write sends the reply bytes
 * as they are.
 */
#include "scripted_pc.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>

#include "support/DescriptorIo.h"

ScriptedPc::ScriptedPc(const std::string& path)
    : ScriptedPc(open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)) {}

ScriptedPc::ScriptedPc(int fd) : m_fd(fd) {
    termios tio{};
    if (m_fd >= 0 && tcgetattr(m_fd, &tio) == 0) {
        cfmakeraw(&tio);
        tcsetattr(m_fd, TCSANOW, &tio); // TCSANOW: keep what the STB sent already
    }
}

ScriptedPc::~ScriptedPc() {
    if (m_fd >= 0) {
        close(m_fd);
    }
}

bool ScriptedPc::ReadByte(uint8_t* byte, const Deadline& deadline) {
    const Bytes one = ReadExactly(m_fd, 1, std::chrono::milliseconds(deadline.MsLeft()));
    if (one.empty()) {
        return false;
    }
    *byte = one[0];
    return true;
}

Bytes ScriptedPc::ReadFrame(int timeoutMs) {
    const Deadline deadline{std::chrono::milliseconds(timeoutMs)};
    uint8_t byte = 0;
    do {
        if (!ReadByte(&byte, deadline)) {
            return {};
        }
        if (byte != 0x02) {
            m_text += static_cast<char>(byte);
        }
    } while (byte != 0x02);
    Bytes frame = {byte};
    if (!ReadByte(&byte, deadline)) {
        return {};
    }
    frame.push_back(byte);
    // The second byte settles the length: 02 03 03 ends after 3 bytes, while 02 02 is followed by
    // two length bytes, four offset bytes and the ETX, 9 in all.
    const size_t length = byte == 0x02 ? 9 : 3;
    while (frame.size() < length) {
        if (!ReadByte(&byte, deadline)) {
            return {};
        }
        frame.push_back(byte);
    }
    return frame;
}

void ScriptedPc::Write(const Bytes& bytes) {
    // A failed write shows as the reply the simulator never gets.
    WriteAll(m_fd, bytes);
}
