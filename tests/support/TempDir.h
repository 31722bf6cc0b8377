#pragma once
// A temporary directory of the test's own, removed with everything in it.

#include <string>
#include <string_view>

#include "support/Bytes.h"

class TempDir {
public:
    // Made under the system's temporary directory as <prefix>-XXXXXX; throws
    // std::runtime_error when it cannot be made.
    explicit TempDir(std::string_view prefix = "dvkova-test");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Path() const { return m_path; }
    // The path of name inside the directory (nothing is created).
    std::string File(const std::string& name) const { return m_path + "/" + name; }
    // Writes name inside the directory and returns its path; throws when it cannot.
    std::string WriteFile(const std::string& name, const Bytes& bytes) const;
    std::string WriteFile(const std::string& name, std::string_view text) const;

private:
    std::string m_path;
};
