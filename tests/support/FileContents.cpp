/*
 * Reads and writes whole files in binary mode, so bytes pass unchanged; text goes through the same
 * path as bytes.
 */
#include "FileContents.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

Bytes ReadBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so a failure that shows only then, such as a full disk, is still
    // caught by the test below.
    file.close();
    if (!file) {
        throw std::runtime_error("cannot write " + path);
    }
}

void WriteText(const std::string& path, std::string_view text) {
    WriteBytes(path, ToBytes(text));
}
