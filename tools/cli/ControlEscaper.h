#pragma once
// What keeps the STB from steering the technician's terminal: ESC and the C1
// controls become visible text, so no escape sequence (a title change, a
// clipboard write, a cursor-position query whose answer the terminal would
// type into our own standard input) ever reaches the terminal.
//
//   ESC (0x1B)                                  -> "^["
//   a byte 0x80-0x9F outside a UTF-8 character  -> "\x9b"
//   the UTF-8 characters U+0080-U+009F          -> "\u009b"
//
// Everything else passes unchanged: the other control bytes (BEL, BS, TAB,
// CR, LF), well-formed UTF-8, and bytes 0xA0-0xFF that are no part of a
// character. A character split across calls is held until it is whole, so
// the result does not depend on how the text was cut.

#include <cstddef>
#include <string>

class CControlEscaper {
public:
    // Appends the shown form of length bytes of text to *out.
    void Filter(const char* text, size_t length, std::string* out);
    // Appends the bytes of an unfinished character, which will never be
    // finished now (the end of the output).
    void Flush(std::string* out);

private:
    void Fresh(unsigned char byte, std::string* out);
    void Abandon(std::string* out);

    std::string m_pending; // the lead byte and continuations of a character so far
    int m_need = 0;        // continuation bytes still to come
    unsigned char m_low = 0x80;
    unsigned char m_high = 0xBF;
};
