#pragma once
// What an answer to the STB is, as the engine tells its listeners with each
// write (see ILinkEvents::OnWrite): listeners count image bytes and
// acknowledgements by this value. The trace line's words are for the view
// alone, so rewording one changes no count, report or log.

enum class AnswerKind {
    StartAck,          // 02 01 code 03: download, serial or erase acknowledgement
    TimeReply,         // the date and time
    ImageBytes,        // bytes of the loader image the STB asked for
    ImageBytesUnasked, // the recovery's next segment, sent without a request
    SerialData,        // the serial-number record with its checksum
    EraseData,         // the erase pattern
    TypedKeys,         // keys the technician typed for the STB's console
};
