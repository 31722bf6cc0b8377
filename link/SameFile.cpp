#include "SameFile.h"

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

} // namespace

const NamedFile* SameFileAs(const std::string& path, const std::vector<NamedFile>& others) {
    struct stat file {};
    if (path.empty() || stat(path.c_str(), &file) != 0) {
        return nullptr;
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
