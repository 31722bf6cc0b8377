#pragma once
// A file that lines are added to and never rewritten: the report of boxes
// served, the protocol log. Several programs may add to one such file (two
// benches writing one report): it is opened with O_APPEND and each Append is
// one write, so their lines never mix within a line. A header goes in only
// while the file is empty, in the same write as the first line, under a
// short lock, so that two programs starting together write it once.
//
// Like the capture file, it must be a regular file (no FIFO, device or
// directory: see SafeOpen.h) and none of the program's other files. A
// symbolic link is followed: nothing here empties what it leads to.

#include <string>
#include <string_view>
#include <vector>

#include "SameFile.h"

class CAppendFile {
public:
    CAppendFile() = default;
    ~CAppendFile();
    CAppendFile(const CAppendFile&) = delete;
    CAppendFile& operator=(const CAppendFile&) = delete;

    // Opens path for adding (created with mode 0644 when missing), closing
    // any file open before. Returns "" on success, else why not in words
    // ("a FIFO, not a regular file", "it is the loader image (boot.sdl)").
    std::string Open(const std::string& path, const std::vector<NamedFile>& others);
    void Close();
    bool IsOpen() const { return m_fd >= 0; }
    const std::string& Path() const { return m_path; }

    // Adds text at the end in one write; when header is given and the file
    // is empty, header goes first in that write. Returns "" or why it failed.
    std::string Append(std::string_view text, std::string_view header = {});

private:
    std::string WriteAll(std::string_view bytes);

    int m_fd = -1;
    std::string m_path;
};
