#pragma once
// The receive loop's pass mechanics without its thread and its waits: bytes
// that arrive are added behind the held ones, a handler parses all held bytes
// from position 0, and the bytes before the position it returns are removed.
// The held bytes never exceed the engine's buffer: a caller lets no more
// than Room() bytes arrive (the rest waits in the driver).
//
// Each pass hands the handler a copy in a heap block of exactly the held
// length, so that ASan reports any read past the pass's last byte.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "FuzzCheck.h"
#include "link/engine/StbLink.h"

class ReceivePasses {
public:
    size_t Room() const { return CStbLink::kRxBufSize - m_held.size(); }

    void Arrive(const std::vector<uint8_t>& bytes) {
        FUZZ_CHECK(bytes.size() <= Room());
        m_held.insert(m_held.end(), bytes.begin(), bytes.end());
    }

    // Runs handler(data, length) over the held bytes; the position it returns
    // must lie within them. Returns that position.
    template <class Handler> uint32_t Pass(Handler handler) {
        const auto length = static_cast<uint32_t>(m_held.size());
        const std::unique_ptr<uint8_t[]> pass(new uint8_t[length]);
        std::copy(m_held.begin(), m_held.end(), pass.get());
        const uint32_t pos = handler(pass.get(), length);
        FUZZ_CHECK(pos <= length);
        m_held.erase(m_held.begin(), m_held.begin() + pos);
        return pos;
    }

    const std::vector<uint8_t>& Held() const { return m_held; }

private:
    std::vector<uint8_t> m_held;
};
