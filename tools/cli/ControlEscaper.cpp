#include "ControlEscaper.h"

#include <cstdio>

namespace {

constexpr unsigned char kEsc = 0x1B;

void AppendHex(const char* form, unsigned value, std::string* out) {
    char shown[8];
    std::snprintf(shown, sizeof shown, form, value);
    out->append(shown);
}

} // namespace

void CControlEscaper::Filter(const char* text, size_t length, std::string* out) {
    for (size_t i = 0; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (m_need > 0) {
            if (byte >= m_low && byte <= m_high) {
                m_pending.push_back(static_cast<char>(byte));
                m_low = 0x80;
                m_high = 0xBF;
                if (--m_need == 0) {
                    const auto lead = static_cast<unsigned char>(m_pending[0]);
                    const auto second = static_cast<unsigned char>(m_pending[1]);
                    if (lead == 0xC2 && second <= 0x9F) {
                        AppendHex("\\u%04x", second, out); // U+0080-U+009F
                    } else {
                        out->append(m_pending);
                    }
                    m_pending.clear();
                }
                continue;
            }
            Abandon(out);
        }
        Fresh(byte, out);
    }
}

void CControlEscaper::Flush(std::string* out) {
    if (m_need > 0) {
        Abandon(out);
    }
}

// A byte that starts nothing held: a control to show, a lead byte to hold, or text.
void CControlEscaper::Fresh(unsigned char byte, std::string* out) {
    if (byte == kEsc) {
        out->append("^[");
        return;
    }
    if (byte >= 0x80 && byte <= 0x9F) {
        AppendHex("\\x%02x", byte, out);
        return;
    }
    // Lead bytes, with the range of the byte after them that keeps the
    // character well-formed (no overlong forms, no surrogates, nothing past U+10FFFF).
    m_low = 0x80;
    m_high = 0xBF;
    if (byte >= 0xC2 && byte <= 0xDF) {
        m_need = 1;
    } else if (byte >= 0xE0 && byte <= 0xEF) {
        m_need = 2;
        m_low = byte == 0xE0 ? 0xA0 : 0x80;
        m_high = byte == 0xED ? 0x9F : 0xBF;
    } else if (byte >= 0xF0 && byte <= 0xF4) {
        m_need = 3;
        m_low = byte == 0xF0 ? 0x90 : 0x80;
        m_high = byte == 0xF4 ? 0x8F : 0xBF;
    } else {
        out->push_back(static_cast<char>(byte));
        return;
    }
    m_pending.assign(1, static_cast<char>(byte));
}

// The held bytes are no character: the lead byte passes as it is, and the
// continuations after it are bytes outside a character like any other.
void CControlEscaper::Abandon(std::string* out) {
    const std::string held = m_pending;
    m_pending.clear();
    m_need = 0;
    m_low = 0x80;
    m_high = 0xBF;
    out->push_back(held[0]);
    for (size_t i = 1; i < held.size(); ++i) {
        Fresh(static_cast<unsigned char>(held[i]), out);
    }
}
