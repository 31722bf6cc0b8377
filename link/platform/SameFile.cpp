#include "SameFile.h"

#include <filesystem>

#include "FileCalls.h"

namespace {

const NamedFile* Match(const FileIdentity& file, const std::vector<NamedFile>& others) {
    for (const NamedFile& other : others) {
        FileIdentity id;
        if (!other.path.empty() && IdentityOfPath(other.path, &id) && id == file) {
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
        FileIdentity id;
        if (other.path.empty() || IdentityOfPath(other.path, &id)) {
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
    FileIdentity file;
    if (path.empty()) {
        return nullptr;
    }
    if (!IdentityOfPath(path, &file)) {
        return MatchByName(path, others);
    }
    return Match(file, others);
}

const NamedFile* SameFileAs(int fd, const std::vector<NamedFile>& others) {
    FileIdentity file;
    if (!IdentityOfOpen(fd, &file)) {
        return nullptr;
    }
    return Match(file, others);
}
