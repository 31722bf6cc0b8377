/*
 * Reads a window's text and converts between Windows-1252 bytes and UTF-16, one direction for
 * drawing and the other for typed text; the helpers share no state.
 */
#include "WinText.h"

#include <vector>

namespace {
constexpr UINT kCp1252 = 1252;
constexpr wchar_t kMiddleDot = 0x00B7;
} // namespace

std::string WindowTextOf(HWND hwnd) {
    const int length = GetWindowTextLengthA(hwnd);
    if (length <= 0) {
        return {};
    }
    // The extra char holds the terminating null that GetWindowTextA writes; the returned string is
    // cut to the count copied, so the null stays out.
    std::vector<char> buffer(static_cast<size_t>(length) + 1);
    const int got = GetWindowTextA(hwnd, buffer.data(), length + 1);
    return std::string(buffer.data(), static_cast<size_t>(got > 0 ? got : 0));
}

std::wstring Cp1252ToWide(const char* bytes, size_t count) {
    std::wstring out(count, L' ');
    for (size_t i = 0; i < count; ++i) {
        const auto value = static_cast<unsigned char>(bytes[i]);
        // Control bytes, and the five bytes the code page leaves undefined
        // (which the system maps to invisible C1 controls).
        if (value < 0x20 || value == 0x7F || value == 0x81 || value == 0x8D || value == 0x8F ||
            value == 0x90 || value == 0x9D) {
            out[i] = kMiddleDot;
            continue;
        }
        const char one = static_cast<char>(value);
        wchar_t wide = kMiddleDot;
        // Converting one byte at a time keeps out[i] matched to bytes[i]: 0x41 gives 'A', 0x80 the
        // euro sign.
        MultiByteToWideChar(kCp1252, 0, &one, 1, &wide, 1);
        out[i] = wide;
    }
    return out;
}

std::string WideToCp1252(const wchar_t* text, size_t count) {
    if (count == 0) {
        return {};
    }
    const int wideCount = static_cast<int>(count);
    // This call only measures; with an explicit count, size includes no null, and 0 on failure
    // yields an empty string.
    const int size = WideCharToMultiByte(kCp1252, 0, text, wideCount, nullptr, 0, "?", nullptr);
    std::string out(static_cast<size_t>(size > 0 ? size : 0), '?');
    if (size > 0) {
        WideCharToMultiByte(kCp1252, 0, text, wideCount, out.data(), size, "?", nullptr);
    }
    return out;
}
