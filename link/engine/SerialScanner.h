#pragma once
// Serial-number mode's frame scanner: the start frame (02 01 03), the serial
// data request (02 34 03) and the erase data request (02 44 03), each three
// bytes, embedded in console text. While the erase flag is set, 02 01 and any
// third byte is a start frame. Judged as in download mode (DownloadScanner.h),
// with the 3rd byte as the only place a frame of this mode ends: a start
// frame cut after its command and followed at once by a whole frame is skipped.

#include <cstdint>

#include "link/api/FrameEvent.h"

// Judges the bytes at data[pos] (pos < length); see ScanDownload.
FrameEvent ScanSerial(const uint8_t* data, uint32_t length, uint32_t pos, bool lineQuiet,
                      bool eraseKey);
