/*
 * Each builder returns a new byte vector that opens with kStx and closes with kEtx, ready to be
 * written to the line or compared with received bytes; HexBytes turns bytes into readable text.
 */
#include "SimFrames.h"

#include <cstdio>

Bytes StartFrame() {
    return {frame::kStx, frame::kCmdStart, frame::kEtx};
}

Bytes TimeRequestFrame() {
    return {frame::kStx, frame::kCmdTimeRequest, frame::kEtx};
}

// Length 0x0200 at offset 0x00012345 gives 02 02 00 02 45 23 01 00 03.
Bytes DataRequestFrame(uint16_t length, uint32_t offset) {
    return {frame::kStx,
            frame::kCmdDataRequest,
            static_cast<uint8_t>(length & 0xFF),
            static_cast<uint8_t>(length >> 8),
            static_cast<uint8_t>(offset & 0xFF),
            static_cast<uint8_t>((offset >> 8) & 0xFF),
            static_cast<uint8_t>((offset >> 16) & 0xFF),
            static_cast<uint8_t>(offset >> 24),
            frame::kEtx};
}

Bytes SerialDataRequestFrame() {
    return {frame::kStx, frame::kCmdSerialData, frame::kEtx};
}

Bytes EraseDataRequestFrame() {
    return {frame::kStx, frame::kCmdEraseData, frame::kEtx};
}

Bytes StartAckFrame(uint8_t ack) {
    return {frame::kStx, frame::kCmdStart, ack, frame::kEtx};
}

std::string HexBytes(const uint8_t* data, size_t count) {
    std::string text;
    char pair[4];
    for (size_t i = 0; i < count; ++i) {
        std::snprintf(pair, sizeof pair, "%02X", data[i]);
        // The space goes before every pair but the first, so none trails; a count of 0 gives an
        // empty string.
        if (i > 0) {
            text += ' ';
        }
        text += pair;
    }
    return text;
}
