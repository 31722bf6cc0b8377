// The first status row in every state of the port and every mode: one
// wording per state, the device a link leads to, erase mode naming no list.

#include <gtest/gtest.h>

#include "model/StateText.h"

namespace {

using State = PortFacts::State;

// One row of the table: the facts handed in and the whole text expected, compared exactly, so
// order and separators count too.
struct Case {
    const char* name;
    PortFacts port;
    ModeFacts mode;
    const char* expected;
};

// Keeps the port name and line text fixed, so rows differ by state and device only. An empty
// target means the device is shown as given; a target such as /dev/pts/4 is shown in place of the
// link's own path.
PortFacts Port(State state, const char* device, const char* target = "") {
    return PortFacts{state, "COM1", device, target, "115200 bit/s, 8N1"};
}

TEST(StateText, EachStateAndModeReadsOneWay) {
    const Case cases[] = {
        {"open",
         Port(State::Open, "/dev/ttyUSB0"),
         {LinkChoice::Download, "boot.sdl"},
         "COM1 /dev/ttyUSB0, 115200 bit/s, 8N1 | download mode: boot.sdl"},
        {"waiting",
         Port(State::Waiting, "/dev/pts/1"),
         {LinkChoice::Serial, "list.ser"},
         "waiting for COM1 /dev/pts/1 to come back | serial-number mode: list.ser"},
        {"closed, no file",
         Port(State::Closed, "/dev/ttyS0"),
         {LinkChoice::Serial, ""},
         "not connected (COM1 /dev/ttyS0) | serial-number mode: no file chosen"},
        {"link resolved",
         Port(State::Closed, "/home/t/.config/dvkova/com1", "/dev/pts/4"),
         {LinkChoice::Download, ""},
         "not connected (COM1 /dev/pts/4) | download mode: no file chosen"},
        {"erase names no list",
         Port(State::Open, "/dev/ttyS0"),
         {LinkChoice::Erase, "list.ser"},
         "COM1 /dev/ttyS0, 115200 bit/s, 8N1 | erase mode: erases the STB's key data"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DescribeState(c.port, c.mode), c.expected) << c.name;
    }
}

TEST(StateText, APortNamedByItsDeviceIsNamedOnce) {
    // Name and device are the same string here, which must not give "/dev/pts/3 /dev/pts/3".
    // DescribePort gives the bare name even for a closed port; the "not connected" wording is seen
    // only in what DescribeState returns.
    PortFacts port{State::Closed, "/dev/pts/3", "/dev/pts/3", "", ""};
    EXPECT_EQ(DescribePort(port), "/dev/pts/3");
}

} // namespace
