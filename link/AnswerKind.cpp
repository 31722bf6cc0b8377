/*
 * Sorts an answer by the name it is written under: whole-name matches for the fixed names, prefix
 * matches for the two kinds of image bytes, and Other for null or an unknown name.
 */
#include "AnswerKind.h"

#include <cstring>

namespace {

bool StartsWith(const char* text, const char* prefix) {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

} // namespace

// The names are those DownloadHandler.cpp, SerialHandler.cpp and StbLink.cpp write with.
AnswerKind ClassifyAnswer(const char* what) {
    if (what == nullptr) {
        return AnswerKind::Other;
    }
    if (std::strcmp(what, "start acknowledgement") == 0) {
        return AnswerKind::StartAck;
    }
    if (std::strcmp(what, "TIME_REQUEST") == 0) {
        return AnswerKind::TimeReply;
    }
    // Only the start is compared, so details after the name do not matter: "DATA_REQUEST off = 0"
    // is still ImageBytes.
    if (StartsWith(what, "DATA_REQUEST")) {
        return AnswerKind::ImageBytes;
    }
    if (StartsWith(what, "SELF DATA OFF")) {
        return AnswerKind::ImageBytesUnasked;
    }
    if (std::strcmp(what, "KOVA_SER_DATA") == 0) {
        return AnswerKind::SerialData;
    }
    if (std::strcmp(what, "KOVA_ERASE_DATA") == 0) {
        return AnswerKind::EraseData;
    }
    return AnswerKind::Other;
}
