#pragma once
// Files for the end-to-end tests: a temporary directory per test and whole-file reads.

#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

// A temporary directory, removed with its files.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& Path() const { return m_path; }
    std::string File(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// The whole file; empty when it cannot be read.
Bytes ReadBytes(const std::string& path);
void WriteText(const std::string& path, const std::string& text);
