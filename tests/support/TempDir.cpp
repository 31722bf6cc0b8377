#include "TempDir.h"

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>

#include "support/FileContents.h"

TempDir::TempDir(std::string_view prefix) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot make a temporary directory " + pattern);
    }
    m_path = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

std::string TempDir::WriteFile(const std::string& name, const Bytes& bytes) const {
    const std::string path = File(name);
    WriteBytes(path, bytes);
    return path;
}

std::string TempDir::WriteFile(const std::string& name, std::string_view text) const {
    return WriteFile(name, ToBytes(text));
}
