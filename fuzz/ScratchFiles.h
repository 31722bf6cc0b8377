#pragma once
// Files that a harness reads back through a path, as the code under test does.
// ScratchFile: contents replaced at every run, in memory (a memfd, reached as
// /proc/self/fd/N): a million runs neither wear nor wait on a disk.
// ScratchDir: a temporary directory for the process's files, removed at exit.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "FuzzCheck.h"

class ScratchFile {
public:
    ScratchFile() : m_fd(memfd_create("dvkova-fuzz", MFD_CLOEXEC)) {
        FUZZ_CHECK(m_fd >= 0);
        m_path = "/proc/self/fd/" + std::to_string(m_fd);
    }
    ~ScratchFile() { close(m_fd); }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    const std::string& Path() const { return m_path; }

    // The file holds exactly these bytes afterwards.
    void Write(const uint8_t* data, size_t size) {
        FUZZ_CHECK(ftruncate(m_fd, 0) == 0);
        FUZZ_CHECK(size == 0 || pwrite(m_fd, data, size, 0) == static_cast<ssize_t>(size));
    }
    void Write(const std::vector<uint8_t>& bytes) { Write(bytes.data(), bytes.size()); }

private:
    int m_fd;
    std::string m_path;
};

class ScratchDir {
public:
    ScratchDir() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern =
            std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/dvkova-fuzz-XXXXXX";
        FUZZ_CHECK(mkdtemp(pattern.data()) != nullptr);
        m_path = pattern;
    }
    // Removes what it made, newest first (the fuzzer ends a run with exit()).
    ~ScratchDir() {
        for (auto it = m_made.rbegin(); it != m_made.rend(); ++it) {
            std::remove(it->c_str());
        }
        rmdir(m_path.c_str());
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::string& Path() const { return m_path; }

    std::string MakeDir(const std::string& name) {
        const std::string path = Adopt(name);
        FUZZ_CHECK(mkdir(path.c_str(), 0700) == 0);
        return path;
    }

    // A symbolic link name below the directory that points at target.
    std::string Link(const std::string& name, const std::string& target) {
        const std::string path = Adopt(name);
        FUZZ_CHECK(symlink(target.c_str(), path.c_str()) == 0);
        return path;
    }

    // Writes a file below the directory; returns its path.
    std::string WriteFile(const std::string& name, std::string_view bytes) {
        const std::string path = Adopt(name);
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        FUZZ_CHECK(fd >= 0);
        FUZZ_CHECK(write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()));
        close(fd);
        return path;
    }

private:
    // The path of name below the directory, removed at exit.
    std::string Adopt(const std::string& name) {
        m_made.push_back(m_path + "/" + name);
        return m_made.back();
    }

    std::string m_path;
    std::vector<std::string> m_made;
};
