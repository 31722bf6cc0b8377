#pragma once
// What a frame scanner makes of the bytes at one position of a pass. The
// scanners do no I/O: they look at bytes and say what they are; the engine
// turns the answer into text on the screen, replies on the line, or a wait.

#include <cstdint>

enum class FrameEventKind {
    Text,     // a run of console text: show it
    Frame,    // a whole frame of the mode: answer it
    NeedMore, // the bytes from pos on may still become a frame: wait for more
    NotFrame, // the STX at pos opens no frame that can be answered (see reason)
};

enum class NotFrameReason {
    None,
    // Damaged: it looks like a frame of the mode whose bytes were hit by noise.
    WrongEtx,       // a command of the mode, but no ETX where the command puts it
    UnknownCommand, // no command of the mode, but an ETX where a frame would end
    Unfinished,     // a true prefix of a frame, and the line went quiet
    // Noise: the STX is skipped on its own and the byte after it is text.
    Noise,
};

struct FrameEvent {
    FrameEventKind kind = FrameEventKind::Text;
    uint32_t pos = 0;    // where the event begins in the pass
    uint32_t length = 0; // bytes it covers; the next scan starts at pos + length
    uint8_t command = 0; // Frame and NotFrame: the byte after the STX (0 when none arrived)
    NotFrameReason reason = NotFrameReason::None;

    // Data request fields (download mode), least significant byte first on the line.
    uint16_t dataLength = 0;
    uint32_t offset = 0;

    // Damaged frames are answered by the mode's recovery; noise is not.
    bool Damaged() const {
        return kind == FrameEventKind::NotFrame && reason != NotFrameReason::Noise;
    }
};

// Why a frame is not one, in words for a trace line.
const char* NotFrameText(NotFrameReason reason);

// Building blocks of the scanners.
// The run of text from pos to the next STX (or length).
FrameEvent TextRunAt(const uint8_t* data, uint32_t length, uint32_t pos);
// The STX at pos is no frame: covers `covered` bytes from it.
FrameEvent NotFrameAt(const uint8_t* data, uint32_t length, uint32_t pos, uint32_t covered,
                      NotFrameReason reason);
// The bytes from pos on wait for more.
FrameEvent NeedMoreAt(const uint8_t* data, uint32_t length, uint32_t pos);
