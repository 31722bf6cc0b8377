/*
 * Makes a uniquely named directory on construction and removes it with its contents on
 * destruction; the text WriteFile goes through the Bytes one.
 */
#include "TempDir.h"

#include <stdlib.h>

#include <filesystem>
#include <random>
#include <stdexcept>

#include "support/FileContents.h"

namespace {

#ifdef _WIN32
// Windows has no mkdtemp: a random name that no one has made yet.
char* mkdtemp(char* pattern) {
    std::random_device seed;
    std::mt19937_64 random(seed());
    std::string name(pattern);
    const size_t x = name.rfind("XXXXXX");
    for (int attempt = 0; x != std::string::npos && attempt < 100; ++attempt) {
        for (size_t i = 0; i < 6; ++i) {
            name[x + i] = "abcdefghijklmnopqrstuvwxyz0123456789"[random() % 36];
        }
        // A name already taken gives false, and the next attempt draws another.
        std::error_code ec;
        if (std::filesystem::create_directory(name, ec)) {
            // Six characters replaced six, so the name fits back into pattern.
            name.copy(pattern, name.size());
            return pattern;
        }
    }
    return nullptr;
}
#endif

} // namespace

TempDir::TempDir(std::string_view prefix) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    // mkdtemp fills in the X's in place, so pattern holds the real path afterwards.
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot make a temporary directory " + pattern);
    }
    m_path = pattern;
}

TempDir::~TempDir() {
    // With an error code, remove_all reports file system errors without throwing out of the
    // destructor.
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
