#pragma once
// What a write to the port achieved: how many bytes the driver took and, when
// that is fewer than were given, why it fell short.

#include <cstdint>
#include <cstring>
#include <string>

struct WriteResult {
    enum class Fault : uint8_t {
        None,       // every byte was taken
        TimedOut,   // the write time-out ran out with the driver still full
        HeldByCts,  // timed out while hardware flow control held the line (CTS low)
        Failed,     // the device refused the write (error holds errno)
        DeviceGone, // the device hung up or went away
        Closed,     // the port is closed, or was closed during the write
        Aborted,    // the program is stopping
    };
    uint32_t written = 0;
    Fault fault = Fault::None;
    int error = 0; // errno, for Failed

    bool Complete(uint32_t length) const { return written >= length && fault == Fault::None; }
};

// Why a write fell short, for people to read ("timed out"). Inline: the port
// layer, which fills the result in, links nothing of the engine.
inline std::string WriteFaultText(const WriteResult& result) {
    using Fault = WriteResult::Fault;
    switch (result.fault) {
    case Fault::None:
        return "written";
    case Fault::TimedOut:
        return "timed out";
    case Fault::HeldByCts:
        return "timed out with CTS low (hardware flow control: is the STB ready, and does the "
               "cable carry RTS/CTS?)";
    case Fault::Failed:
        return std::string("error: ") + std::strerror(result.error);
    case Fault::DeviceGone:
        return "the device went away";
    case Fault::Closed:
        return "the port is closed";
    case Fault::Aborted:
        return "stopping";
    }
    return "unknown";
}
