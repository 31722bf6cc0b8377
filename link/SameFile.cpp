#include "SameFile.h"

#include <filesystem>
#include <sys/stat.h>

namespace {

const NamedFile* Match(const struct stat& file, const std::vector<NamedFile>& others) {
    for (const NamedFile& other : others) {
        struct stat st {};
        if (!other.path.empty() && stat(other.path.c_str(), &st) == 0 && st.st_dev == file.st_dev &&
            st.st_ino == file.st_ino) {
            return &other;
        }
    }
    return nullptr;
}

// Neither file exists yet (an image still to be written, a capture still to
// be made): the same place by name, once "." and links in the directories
// are resolved, is the same file to be.
const NamedFile* MatchByName(const std::string& path, const std::vector<NamedFile>& others) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path place = fs::weakly_canonical(fs::absolute(path, ec), ec);
    if (ec) {
        return nullptr;
    }
    for (const NamedFile& other : others) {
        struct stat st {};
        if (other.path.empty() || stat(other.path.c_str(), &st) == 0) {
            continue;
        }
        const fs::path otherPlace = fs::weakly_canonical(fs::absolute(other.path, ec), ec);
        if (!ec && otherPlace == place) {
            return &other;
        }
    }
    return nullptr;
}

} // namespace

const NamedFile* SameFileAs(const std::string& path, const std::vector<NamedFile>& others) {
    struct stat file {};
    if (path.empty()) {
        return nullptr;
    }
    if (stat(path.c_str(), &file) != 0) {
        return MatchByName(path, others);
    }
    return Match(file, others);
}

const NamedFile* SameFileAs(int fd, const std::vector<NamedFile>& others) {
    struct stat file {};
    if (fd < 0 || fstat(fd, &file) != 0) {
        return nullptr;
    }
    return Match(file, others);
}
