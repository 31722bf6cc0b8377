#pragma once
// Bytes and values shared by both ends of the STB line.
//
// The STB sends console text with short frames embedded in it: STX, a command
// byte that fixes the frame's length, a payload and ETX. There is no escaping
// and no checksum, so a 0x02 in the stream always opens a frame.

#include <cstdint>

// The engine's mode: which handler parses the bytes of a pass.
enum LinkMode : int32_t {
    kLinkModeDownload = 0,
    kLinkModeSerial = 1,
};

namespace frame {

inline constexpr uint8_t kStx = 0x02;
inline constexpr uint8_t kEtx = 0x03;

// Download-mode command bytes (STB to PC).
inline constexpr uint8_t kCmdStart = 0x01;
inline constexpr uint8_t kCmdDataRequest = 0x02;
inline constexpr uint8_t kCmdTimeRequest = 0x03;
inline constexpr uint32_t kStartLength = 3;
inline constexpr uint32_t kDataRequestLength = 9;
inline constexpr uint32_t kTimeRequestLength = 3;

// Serial-number-mode command bytes (STB to PC): the characters '4' and 'D'.
inline constexpr uint8_t kCmdSerialData = 0x34;
inline constexpr uint8_t kCmdEraseData = 0x44;
inline constexpr uint32_t kSerialFrameLength = 3;

// Start acknowledgements differ only in byte 2.
inline constexpr uint8_t kAckDownload = 0x0A;
inline constexpr uint8_t kAckSerial = 0x33; // '3'
inline constexpr uint8_t kAckErase = 0x43;  // 'C'

// Replies' command bytes.
inline constexpr uint8_t kReplySerialData = 0x35; // '5'
inline constexpr uint8_t kReplyEraseData = 0x45;  // 'E'
inline constexpr uint32_t kTimeReplyLength = 8;
inline constexpr uint32_t kSerialDataReplyLength = 13;
inline constexpr uint32_t kEraseDataReplyLength = 13;

} // namespace frame
