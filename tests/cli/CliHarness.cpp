/*
 * Sets up a temporary home for dvkova-cli, starts the program in it and makes the bytes the tests
 * feed it. Settings and device links go into the home's settings directory, which the program
 * finds through the environment that TempHome::Child sets. StartCli builds on Child and returns
 * only once the port is open or the start has failed.
 */
#include "CliHarness.h"

#include <cstdio>
#include <filesystem>

#include "support/SettingsFiles.h"

// The last byte gets its space too: 02 01 gives "02 01 ", so an expected string must end in a
// space.
std::string Hex(const Bytes& bytes) {
    std::string text;
    char cell[4];
    for (uint8_t b : bytes) {
        std::snprintf(cell, sizeof cell, "%02X ", b);
        text += cell;
    }
    return text;
}

TempHome::TempHome() {
    std::filesystem::create_directories(Work());
    std::filesystem::create_directories(SettingsDir());
}

std::string TempHome::WriteWorkFile(const std::string& name, const Bytes& bytes) const {
    const std::string path = Work() + "/" + name;
    WriteBytes(path, bytes);
    return path;
}

void TempHome::WriteSettings(const int32_t indices[6]) const {
    WriteComSettings(SettingsDir(), std::vector<int32_t>(indices, indices + 6));
}

void TempHome::LinkCom(unsigned n, const std::string& target) const {
    LinkDevice(SettingsDir(), "com" + std::to_string(n), target);
}

ChildOptions TempHome::Child(const std::string& program, const std::vector<std::string>& args,
                             int stdinFd) const {
    ChildOptions options;
    options.program = program;
    options.args = args;
    options.workDir = Work();
    options.env = {{"XDG_CONFIG_HOME", ConfigHome()}, {"XDG_DATA_HOME", ConfigHome()}};
    options.stdinFd = stdinFd;
    return options;
}

bool StartCli(ChildProcess& cli, const TempHome& home, const std::vector<std::string>& args,
              std::string* why, int stdinFd) {
    if (!cli.Start(home.Child(DVKOVA_CLI_PATH, args, stdinFd))) {
        *why = "dvkova-cli did not start";
        return false;
    }
    // An exit ends the wait as well, so a program that gives up early fails here at once; the
    // second Running() tells that from an open port.
    if (!cli.WaitUntil(
            [&] { return cli.Err().find(" open at ") != std::string::npos || !cli.Running(); }) ||
        !cli.Running()) {
        *why = "dvkova-cli did not open its port\n" + cli.Transcript();
        return false;
    }
    return true;
}

// Low bit first, starting from 0: the single byte 0x01 gives 0xC0C1.
uint16_t ArcCrc16(const Bytes& bytes) {
    uint16_t crc = 0;
    for (uint8_t b : bytes) {
        crc ^= b;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 1) != 0 ? static_cast<uint16_t>((crc >> 1) ^ 0xA001)
                                 : static_cast<uint16_t>(crc >> 1);
        }
    }
    return crc;
}

// Each block is 0x33, the size high byte first, the body and two trailer bytes, so sizes {0x200}
// make 5 + 3 + 512 + 2 = 522 bytes. The fill runs on from block to block.
Bytes MakeLoaderImage(const std::vector<uint16_t>& bodySizes) {
    Bytes image{0x11, 0x03, 0xA1, 0xA2, 0xA3};
    uint8_t fill = 0;
    for (uint16_t size : bodySizes) {
        image.push_back(0x33);
        image.push_back(static_cast<uint8_t>(size >> 8));
        image.push_back(static_cast<uint8_t>(size & 0xFF));
        for (uint16_t i = 0; i < size; ++i) {
            image.push_back(fill);
            fill = static_cast<uint8_t>(fill * 7 + 13); // varied, with STX and ETX among them
        }
        image.push_back(0xEE); // trailer
        image.push_back(0xEF);
    }
    return image;
}
