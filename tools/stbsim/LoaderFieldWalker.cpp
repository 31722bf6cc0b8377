/*
 * Steps through a loader image one pending field at a time, holding just that field's kind, offset
 * and length and none of the image's bytes. The caller checks NextFits, fetches Length() bytes
 * from Offset() and hands them to Accept, which turns them into the next pending field or an
 * error. Accept makes no such check of its own, so NextFits has to come first for each field. Once
 * the end is reached or an error is set, neither call changes anything more.
 */
#include "LoaderFieldWalker.h"

#include <cstdio>

namespace {

std::string TagError(const char* what, uint32_t offset, uint8_t byte) {
    char text[128];
    std::snprintf(text, sizeof text, "%s expected at offset %u, found %02X", what, offset, byte);
    return text;
}

} // namespace

const char* LoaderFieldName(LoaderField field) {
    switch (field) {
    case LoaderField::HeaderTag:
        return "header tag";
    case LoaderField::HeaderLength:
        return "header length";
    case LoaderField::HeaderBody:
        return "header body";
    case LoaderField::BlockTag:
        return "block tag";
    case LoaderField::ShortLength:
        return "short-field length";
    case LoaderField::ShortBody:
        return "short-field body";
    case LoaderField::DataTag:
        return "data tag";
    case LoaderField::DataLength:
        return "data length";
    case LoaderField::DataBody:
        return "data body";
    case LoaderField::Trailer:
        return "trailer";
    }
    return "field";
}

// An empty image starts out with its error set, so Done() holds before a header tag is ever asked
// for.
LoaderFieldWalker::LoaderFieldWalker(uint32_t imageSize) : m_size(imageSize) {
    if (m_size == 0) {
        m_error = "the image is empty";
    }
}

bool LoaderFieldWalker::NextFits() {
    if (Done()) {
        return false;
    }
    // Summed in 64 bits, since an offset near the top of 32 bits plus the length could wrap and
    // seem to fit. With 10 bytes, offset 8 and length 2 fit; length 3 does not.
    if (static_cast<uint64_t>(m_offset) + m_length > m_size) {
        char text[160];
        std::snprintf(text, sizeof text, "the image ends inside the %s at offset %u (%u bytes)",
                      LoaderFieldName(m_field), m_offset, m_length);
        m_error = text;
        return false;
    }
    return true;
}

void LoaderFieldWalker::Next(LoaderField field, uint32_t length) {
    // The offset moves by the old length, so this must come before m_length is replaced: a 5-byte
    // header body at offset 2 puts the first block tag at 7.
    m_offset += m_length;
    m_field = field;
    m_length = length;
}

// After a header body or a trailer: a block follows while bytes are left.
void LoaderFieldWalker::AfterField() {
    // m_offset still points at the field just taken, so its end is the sum.
    if (static_cast<uint64_t>(m_offset) + m_length >= m_size) {
        m_offset += m_length;
        m_done = true;
        return;
    }
    ++m_block;
    Next(LoaderField::BlockTag, 1);
}

void LoaderFieldWalker::Accept(const uint8_t* bytes) {
    if (Done()) {
        return;
    }
    switch (m_field) {
    case LoaderField::HeaderTag:
        if (bytes[0] != 0x11) {
            m_error = TagError("header tag 11", m_offset, bytes[0]);
            return;
        }
        Next(LoaderField::HeaderLength, 1);
        return;
    case LoaderField::HeaderLength:
        // A length of 0 still makes a field: the body comes out with Length() 0 and Accept reads
        // no byte of it.
        Next(LoaderField::HeaderBody, bytes[0]);
        return;
    case LoaderField::BlockTag:
        if (bytes[0] == 0x22) {
            Next(LoaderField::ShortLength, 1);
        } else if (bytes[0] == 0x33) {
            // Tag 33 here already is the data tag, so the DataTag step is skipped.
            Next(LoaderField::DataLength, 2);
        } else {
            m_error = TagError("block tag 22 or 33", m_offset, bytes[0]);
        }
        return;
    case LoaderField::ShortLength:
        Next(LoaderField::ShortBody, bytes[0]);
        return;
    case LoaderField::ShortBody:
        Next(LoaderField::DataTag, 1);
        return;
    case LoaderField::DataTag:
        if (bytes[0] != 0x33) {
            m_error = TagError("data tag 33", m_offset, bytes[0]);
            return;
        }
        Next(LoaderField::DataLength, 2);
        return;
    case LoaderField::DataLength:
        // Bytes 01 02 give 258.
        Next(LoaderField::DataBody, static_cast<uint32_t>(bytes[0] << 8 | bytes[1]));
        return;
    case LoaderField::DataBody:
        Next(LoaderField::Trailer, 2);
        return;
    case LoaderField::HeaderBody:
    case LoaderField::Trailer:
        AfterField();
        return;
    }
}
