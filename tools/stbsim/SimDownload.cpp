/*
 * Plays one boot as a strict sequence over the session's line: start handshake, time request,
 * image fetch, checks. A step that cannot complete ends the boot with false, while a wrong time or
 * a differing image is only recorded as a mismatch and the boot carries on. During the fetch the
 * walker names the next field, Request brings its bytes, and those bytes go back to the walker
 * before it is asked again. The request count and the damaged-once flag belong to the object, so
 * they carry over when RunBoot is called again.
 */
#include "SimDownload.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>

#include "LoaderFieldWalker.h"
#include "SimChecksums.h"
#include "SimTime.h"

bool DownloadScript::RunBoot() {
    uint8_t ack = 0;
    if (!StartHandshake(m_session, true, frame::kAckDownload, &ack)) {
        return false;
    }
    m_session.report.Line("start ack");
    if (!LineOk(m_session, m_session.sender.DotBeforeRequest(), "printing a progress dot") ||
        !LineOk(m_session, m_session.sender.Frame(TimeRequestFrame()),
                "sending the time request") ||
        !ReadTimeReply()) {
        return false;
    }
    // The clock covers the whole fetch, including console text, progress dots and any pause after
    // a damaged request, so the figure is not pure transfer time.
    Bytes image;
    const auto began = std::chrono::steady_clock::now();
    if (!FetchImage(&image)) {
        return false;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    char line[96];
    std::snprintf(line, sizeof line, "note: fetched %zu bytes in %.6f s", image.size(), seconds);
    m_session.report.Line(line);
    // CheckImage returns nothing: a differing image or an output file that cannot be written is
    // reported, yet the boot still counts as finished.
    CheckImage(image);
    return true;
}

bool DownloadScript::ReadTimeReply() {
    const int idle = m_session.options.replyTimeoutMs;
    const Bytes extraAck = StartAckFrame(frame::kAckDownload);
    // The reply is eight bytes but is read in two halves, because a repeated acknowledgement is
    // only four. Waiting for eight at once would swallow an acknowledgement together with the
    // first half of the real reply.
    uint8_t reply[8];
    if (!LineOk(m_session, m_session.line.ReadExact(reply, 4, idle),
                "waiting for the time reply")) {
        return false;
    }
    // A start frame re-sent while the PC was busy may have earned a second
    // acknowledgement; it can only come before the time reply.
    for (int skips = 0; std::equal(extraAck.begin(), extraAck.end(), reply) && skips < 16;
         ++skips) {
        m_session.report.Line("note: skipped a further start acknowledgement");
        if (!LineOk(m_session, m_session.line.ReadExact(reply, 4, idle),
                    "waiting for the time reply")) {
            return false;
        }
    }
    if (!LineOk(m_session, m_session.line.ReadExact(reply + 4, 4, idle),
                "waiting for the time reply")) {
        return false;
    }
    const TimeCheck check =
        CheckTimeReply(reply, std::time(nullptr), m_session.options.toleranceSeconds);
    // A reply with bad framing ends the boot, since the bytes that follow could not be relied on
    // to line up. A well-framed but wrong time is a mismatch only.
    if (!check.framed) {
        m_session.report.Error("bad time reply " + check.received);
        return false;
    }
    if (check.inTolerance) {
        m_session.report.Line("time ok " + check.received);
    } else {
        m_session.report.Mismatch("time mismatch " + check.received + ", local " + check.local,
                                  "time mismatch");
    }
    return true;
}

bool DownloadScript::FetchImage(Bytes* image) {
    LoaderFieldWalker walker(m_imageSize);
    image->clear();
    image->reserve(m_imageSize);
    while (walker.NextFits()) {
        // The text goes out before the block's first request, so console output and request frames
        // share the line in a fixed order.
        if (walker.Field() == LoaderField::BlockTag) {
            const std::string text = "loading block " + std::to_string(walker.Block()) + "\r\n";
            if (!LineOk(m_session, m_session.sender.Text(text), "sending console text")) {
                return false;
            }
        }
        Bytes field(walker.Length());
        if (!Request(walker.Offset(), walker.Length(), field.data())) {
            return false;
        }
        image->insert(image->end(), field.begin(), field.end());
        // Accept is given no length: the buffer must hold the full Length() bytes of the current
        // field, which is why it runs only after Request has succeeded.
        walker.Accept(field.data());
    }
    // NextFits turns false at the end of the image and on a walker error alike; only the error
    // text tells the two apart.
    if (!walker.Error().empty()) {
        m_session.report.Error(walker.Error());
        return false;
    }
    return true;
}

bool DownloadScript::Request(uint32_t offset, uint32_t length, uint8_t* out) {
    // Counted before use, so the first request is number 1, the numbering damageRequest is
    // compared with.
    ++m_requests;
    const Bytes request = DataRequestFrame(static_cast<uint16_t>(length), offset);
    if (m_session.options.verbose) {
        m_session.report.Line("request " + std::to_string(m_requests) + " offset " +
                              std::to_string(offset) + " length " + std::to_string(length));
    }
    if (!m_damaged && m_requests == m_session.options.misbehave.damageRequest &&
        !SendDamaged(request, offset, length)) {
        return false;
    }
    if (!LineOk(m_session, m_session.sender.DotBeforeRequest(), "printing a progress dot") ||
        !LineOk(m_session, m_session.sender.Frame(request), "sending a data request")) {
        return false;
    }
    // A zero-length field is still requested, but no data is awaited and out is not touched.
    return length == 0 ||
           LineOk(m_session,
                  m_session.line.ReadExact(out, length, m_session.options.replyTimeoutMs),
                  "reading the data at offset " + std::to_string(offset));
}

// The damaged request goes out once; whatever the PC makes of it is discarded
// after the pause, and the caller then asks again properly.
bool DownloadScript::SendDamaged(const Bytes& request, uint32_t offset, uint32_t length) {
    // Set before sending, so the damage happens once per object and not again at a later boot. The
    // proper request that follows keeps the same number.
    m_damaged = true;
    Bytes damaged = request;
    // The last byte is the closing 03; changing it to 04 leaves the length and offset intact and
    // spoils only the end of the frame.
    damaged.back() = 0x04;
    if (!LineOk(m_session, m_session.sender.Frame(damaged), "sending the damaged request")) {
        return false;
    }
    m_session.report.Line("damaged request " + std::to_string(m_requests) + " offset " +
                          std::to_string(offset) + " length " + std::to_string(length));
    if (!LineOk(m_session, m_session.line.Pause(m_session.options.misbehave.damagePauseMs),
                "pausing after the damaged request")) {
        return false;
    }
    // Whatever arrived during the pause must be gone before the proper request, or ReadExact would
    // take it for the start of that answer.
    const size_t discarded = m_session.line.Drain();
    m_session.report.Line("discarded " + std::to_string(discarded) +
                          " bytes after the damaged request");
    return true;
}

void DownloadScript::CheckImage(const Bytes& image) {
    char crc[16];
    std::snprintf(crc, sizeof crc, "%08X", SimCrc32(image.data(), image.size()));
    m_session.report.Line("image received " + std::to_string(image.size()) + " bytes crc32 " + crc);
    if (m_expected) {
        // Bounding both ranges lets the lengths differ. If 100 bytes arrive and match the first
        // 100 of an expected 120, only differ.first is at its end, and the difference is reported
        // at offset 100.
        const auto differ =
            std::mismatch(image.begin(), image.end(), m_expected->begin(), m_expected->end());
        if (differ.first == image.end() && differ.second == m_expected->end()) {
            m_session.report.Line("image intact");
        } else {
            const auto at = static_cast<size_t>(differ.first - image.begin());
            m_session.report.Mismatch("image differs at offset " + std::to_string(at),
                                      "image differs");
        }
    }
    const std::string& out = m_session.options.outPath;
    if (!out.empty()) {
        std::ofstream file(out, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(image.data()),
                   static_cast<std::streamsize>(image.size()));
        if (!file.good()) {
            m_session.report.Error("cannot write " + out);
        }
    }
}
