#pragma once
// The download script: one boot of an STB that loads its image from the PC.
// Console text, start frame until acknowledged (02 01 0A 03), time request and
// check of the reply, then the image fetched field by field with data requests,
// with console text between the blocks, and the checks of what arrived.

#include <cstdint>
#include <optional>

#include "SimFrames.h"
#include "SimStart.h"

class DownloadScript {
public:
    // expected: the image the PC serves (--expect), when known.
    DownloadScript(SimSession& session, uint32_t imageSize, std::optional<Bytes> expected)
        : m_session(session), m_imageSize(imageSize), m_expected(std::move(expected)) {}

    // Runs one boot. Returns false when the script cannot go on (already
    // reported); checks that fail but let it go on are reported as mismatches.
    bool RunBoot();

private:
    bool ReadTimeReply();
    bool FetchImage(Bytes* image);
    bool Request(uint32_t offset, uint32_t length, uint8_t* out);
    bool SendDamaged(const Bytes& request, uint32_t offset, uint32_t length);
    void CheckImage(const Bytes& image);

    SimSession& m_session;
    uint32_t m_imageSize;
    std::optional<Bytes> m_expected;
    uint32_t m_requests = 0; // data requests sent, over every boot
    bool m_damaged = false;
};
