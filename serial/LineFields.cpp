#include "LineFields.h"

bool LineFieldsValid(const LineFields& f) {
    if (f.baudRate == 0 || f.dataBits < 5 || f.dataBits > 8 || f.parity > 2 || f.stopBits > 2) {
        return false;
    }
    if (f.flowControl != 0 && f.flowControl != 1 && f.flowControl != 4) {
        return false;
    }
    // One and a half stop bits exist only for 5-bit characters, as on the UARTs
    // that offer them: with 6 to 8 data bits the same setting means two.
    return f.stopBits != 1 || f.dataBits == 5;
}

std::string DescribeLine(const LineFields& fields) {
    static const char* const kParity[] = {"N", "O", "E"};
    static const char* const kStop[] = {"1", "1.5", "2"};
    std::string text = std::to_string(fields.baudRate) + " bit/s, " +
                       std::to_string(fields.dataBits) +
                       (fields.parity <= 2 ? kParity[fields.parity] : "?") +
                       (fields.stopBits <= 2 ? kStop[fields.stopBits] : "?");
    if (fields.flowControl == 4) {
        text += ", XOn/XOff";
    } else if (fields.flowControl == 1) {
        text += ", RTS/CTS";
    }
    return text;
}
