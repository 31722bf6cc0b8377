#pragma once
// Telling whether two paths name one file: by device and inode, so that a
// second name, a relative path or a hard link is seen through.

#include <string>
#include <vector>

// A file the program uses for something else, and what it is to people.
struct NamedFile {
    std::string role; // "the loader image"
    std::string path;
};

// The first of others that path names (both followed through links), or
// nullptr. A path that does not exist names another that does not exist
// either when both lead to the same place.
const NamedFile* SameFileAs(const std::string& path, const std::vector<NamedFile>& others);

// The same for a file already open.
const NamedFile* SameFileAs(int fd, const std::vector<NamedFile>& others);
