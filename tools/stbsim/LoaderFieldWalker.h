#pragma once
// Walks the loader image's block structure the way a boot loader that knows it
// fetches the image: one field at a time, each field's length read from the
// bytes fetched before it.
//
//   0x11, header length n, n header bytes, then blocks up to the image's end:
//   [0x22, k, k bytes]  0x33, L (2 bytes, high first), L bytes, 2 trailer bytes.
//
// The fields come out in file order, consecutive from offset 0: 3 for the
// header, 4 for a block without a short field and 7 for a block with one
// (the block's first byte is a field of its own, whichever tag it is).

#include <cstdint>
#include <string>

enum class LoaderField {
    HeaderTag,
    HeaderLength,
    HeaderBody,
    BlockTag, // a block's first byte: 0x22 or 0x33
    ShortLength,
    ShortBody,
    DataTag, // 0x33 after a short field
    DataLength,
    DataBody,
    Trailer,
};

const char* LoaderFieldName(LoaderField field);

class LoaderFieldWalker {
public:
    explicit LoaderFieldWalker(uint32_t imageSize);

    // True once every field up to the image's end has been fetched, or the structure broke.
    bool Done() const { return m_done || !m_error.empty(); }
    const std::string& Error() const { return m_error; }

    // The next field to fetch (valid while !Done()).
    LoaderField Field() const { return m_field; }
    uint32_t Offset() const { return m_offset; }
    uint32_t Length() const { return m_length; }

    // Number of the block the next field belongs to (1-based; 0 in the header).
    uint32_t Block() const { return m_block; }

    // Checks that the next field lies inside the image; sets Error() when not.
    bool NextFits();

    // Takes the fetched bytes of the next field (Length() of them) and moves on.
    // A tag other than the expected one sets Error() and ends the walk.
    void Accept(const uint8_t* bytes);

private:
    void Next(LoaderField field, uint32_t length);
    void AfterField();

    uint32_t m_size;
    LoaderField m_field = LoaderField::HeaderTag;
    uint32_t m_offset = 0;
    uint32_t m_length = 1;
    uint32_t m_block = 0;
    bool m_done = false;
    std::string m_error;
};
