#pragma once
// The serial-number and erase scripts: one STB that announces itself in
// serial-number mode and asks for its record (02 34 03), or, in the erase
// variant, is told to erase its key data and asks for the erase data (02 44 03).

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "SimStart.h"

using SerialRecord = std::pair<int32_t, int32_t>;

// Reads a list of "first,second" lines (blank lines and CR LF allowed).
// False, with *error, for a line that is not two 32-bit numbers.
bool ReadSerialList(const std::string& path, std::vector<SerialRecord>* records,
                    std::string* error);

class SerialScript {
public:
    // expected: the list the PC reads (--expect), compared record by record.
    SerialScript(SimSession& session, std::optional<std::vector<SerialRecord>> expected)
        : m_session(session), m_expected(std::move(expected)) {}

    // Runs one STB. Returns false when the script cannot go on (already reported).
    bool RunStb();

private:
    bool ReadReply(uint8_t ack, const Bytes& request, uint8_t reply[13]);
    void CheckSerialReply(const uint8_t reply[13]);

    SimSession& m_session;
    std::optional<std::vector<SerialRecord>> m_expected;
    uint32_t m_stb = 0; // STBs served so far
};
