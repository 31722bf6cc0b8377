/*
 * Checks a line's fields and puts them into words. LineFieldsProblem tests one field after another
 * and returns at the first failure, so a line with several faults reports only one, and
 * LineFieldsValid rests on those same tests. DescribeLine does not ask for valid fields first.
 */
#include "LineFields.h"

std::string LineFieldsProblem(const LineFields& f) {
    if (f.baudRate == 0) {
        return "a speed of 0 bit/s";
    }
    if (f.dataBits < 5 || f.dataBits > 8) {
        return std::to_string(f.dataBits) + " data bits (5 to 8 exist)";
    }
    // The code is unsigned, so an upper bound is enough.
    if (f.parity > kParityEven) {
        return "parity code " + std::to_string(f.parity) + " (0 to 2 exist)";
    }
    if (f.stopBits > kStopBitsTwo) {
        return "stop-bits code " + std::to_string(f.stopBits) + " (0 to 2 exist)";
    }
    // The codes have gaps, so a range test would let 2 and 3 through; kFlowNoCode (0xFF) is
    // refused here as well.
    if (f.flowControl != kFlowNone && f.flowControl != kFlowHardware &&
        f.flowControl != kFlowXonXoff) {
        return "flow-control code " + std::to_string(f.flowControl) + " (0, 1 or 4 exist)";
    }
    // One and a half stop bits exist only for 5-bit characters, as on the UARTs
    // that offer them: with 6 to 8 data bits the same setting means two.
    if (f.stopBits == kStopBitsOneAndHalf && f.dataBits != 5) {
        return "1.5 stop bits need 5 data bits, not " + std::to_string(f.dataBits);
    }
    return {};
}

bool LineFieldsValid(const LineFields& fields) {
    return LineFieldsProblem(fields).empty();
}

std::string DescribeLine(const LineFields& fields) {
    // Both tables are indexed by code, so their order must follow ParityCode and StopBitsCode.
    // Codes past the end print "?" instead of reading outside the table.
    static const char* const kParity[] = {"N", "O", "E"};
    static const char* const kStop[] = {"1", "1.5", "2"};
    std::string text = std::to_string(fields.baudRate) + " bit/s, " +
                       std::to_string(fields.dataBits) +
                       (fields.parity <= kParityEven ? kParity[fields.parity] : "?") +
                       (fields.stopBits <= kStopBitsTwo ? kStop[fields.stopBits] : "?");
    if (fields.flowControl == kFlowXonXoff) {
        text += ", XOn/XOff chosen, not applied";
    } else if (fields.flowControl == kFlowHardware) {
        text += ", RTS/CTS";
    }
    return text;
}
