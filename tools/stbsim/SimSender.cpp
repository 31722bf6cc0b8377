/*
 * Writes console text, request dots and frames to the line, adding the disturbances that are
 * switched on. Each step hands back the first result that is not Ok and stops there. All random
 * choices draw from one seeded generator, so adding or reordering a draw changes every later one
 * for the same seed.
 */
#include "SimSender.h"

#include <chrono>

LineResult FrameSender::Text(const std::string& text) {
    const LineResult stray = StrayStx();
    if (stray != LineResult::Ok) {
        return stray;
    }
    return m_line.Write(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// An STX the STB did not mean as a frame: the byte after it is no command.
LineResult FrameSender::StrayStx() {
    if (!m_misbehave.strayStx) {
        return LineResult::Ok;
    }
    return m_line.Write(Bytes{frame::kStx, 'x'});
}

LineResult FrameSender::DotBeforeRequest() {
    if (!m_misbehave.dot) {
        return LineResult::Ok;
    }
    const LineResult dot = m_line.Write(Bytes{'.'});
    if (dot != LineResult::Ok) {
        return dot;
    }
    // Random(1501) gives 0 to 1500, so the pause is 1500 to 3000 microseconds.
    const auto pause = std::chrono::microseconds(1500 + Random(1501));
    return m_line.PauseUntil(std::chrono::steady_clock::now() + pause);
}

LineResult FrameSender::Noise() {
    // About half the calls send nothing; the others send 1 to 4 bytes.
    if (Random(2) == 0) {
        return LineResult::Ok;
    }
    Bytes noise(1 + Random(4));
    for (auto& byte : noise) {
        byte = static_cast<uint8_t>(Random(256));
        if (byte == frame::kStx) {
            byte = '~'; // an STX would open a frame
        }
    }
    return m_line.Write(noise);
}

LineResult FrameSender::Frame(const Bytes& frame) {
    const LineResult stray = StrayStx();
    if (stray != LineResult::Ok) {
        return stray;
    }
    if (m_misbehave.noise) {
        const LineResult result = Noise();
        if (result != LineResult::Ok) {
            return result;
        }
    }
    // A one-byte frame cannot be cut, and Random(0) below would divide by zero.
    if (frame.size() < 2 || (!m_misbehave.split && !m_misbehave.splitBytes)) {
        return m_line.Write(frame);
    }
    // Cut points: one random point, or after every byte.
    Bytes::size_type from = 0;
    while (from < frame.size()) {
        Bytes::size_type to = frame.size();
        if (m_misbehave.splitBytes) {
            to = from + 1;
        } else if (from == 0) {
            // Both pieces get at least one byte: for 5 bytes, Random(4) gives 0 to 3 and the cut
            // falls after byte 1 to 4.
            to = 1 + Random(static_cast<uint32_t>(frame.size() - 1));
        }
        // Pauses only between pieces, not before the first.
        if (from > 0) {
            const LineResult paused = m_line.Pause(m_misbehave.splitPauseMs);
            if (paused != LineResult::Ok) {
                return paused;
            }
        }
        const LineResult result = m_line.Write(frame.data() + from, to - from);
        if (result != LineResult::Ok) {
            return result;
        }
        from = to;
    }
    return LineResult::Ok;
}
