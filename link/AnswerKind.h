#pragma once
// What an answer to the STB is, told from the name the engine gives it when
// it writes (see ILinkEvents::OnWrite), so that listeners count image bytes
// and acknowledgements without knowing the handlers' trace texts.

#include <cstdint>

enum class AnswerKind {
    StartAck,          // 02 01 code 03: download, serial or erase acknowledgement
    TimeReply,         // the date and time
    ImageBytes,        // bytes of the loader image the STB asked for
    ImageBytesUnasked, // the recovery's next segment, sent without a request
    SerialData,        // the serial-number record with its checksum
    EraseData,         // the erase pattern
    Other,
};

AnswerKind ClassifyAnswer(const char* what);
