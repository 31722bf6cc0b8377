/*
 * Each query scans the LED directory afresh and reads the matching brightness files, so no lock
 * state is cached between calls and a keyboard plugged in later is found by the next one.
 */
#include "KeyLockLeds.h"

#include <dirent.h>

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

const char* Suffix(CKeyLockLeds::Lock lock) {
    switch (lock) {
    case CKeyLockLeds::Lock::Caps:
        return "::capslock";
    case CKeyLockLeds::Lock::Num:
        return "::numlock";
    case CKeyLockLeds::Lock::Scroll:
        return "::scrolllock";
    }
    return "";
}

// The name must be strictly longer than the suffix, which also keeps the offset from wrapping:
// "input3::capslock" is 16 characters, the suffix 10, so the comparison starts at 6.
bool EndsWith(const char* name, const char* suffix) {
    const size_t length = std::strlen(name);
    const size_t suffixLength = std::strlen(suffix);
    return length > suffixLength && std::strcmp(name + length - suffixLength, suffix) == 0;
}

// The LED's brightness, or -1 when it cannot be read.
long ReadBrightness(const std::string& path) {
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "re"), &std::fclose);
    if (!file) {
        return -1;
    }
    long value = -1;
    if (std::fscanf(file.get(), "%ld", &value) != 1) {
        return -1;
    }
    return value;
}

} // namespace

CKeyLockLeds::CKeyLockLeds(std::string ledsDirectory) : m_directory(std::move(ledsDirectory)) {}

// Instantiated by the two callers below; a caller in another source file would not link. An early
// return still closes the directory.
template <typename Visit> bool CKeyLockLeds::AnyLed(Lock lock, Visit visit) const {
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(m_directory.c_str()), &closedir);
    if (!dir) {
        return false;
    }
    const char* suffix = Suffix(lock);
    while (const dirent* entry = readdir(dir.get())) {
        if (EndsWith(entry->d_name, suffix) &&
            visit(m_directory + "/" + entry->d_name + "/brightness")) {
            return true;
        }
    }
    return false;
}

bool CKeyLockLeds::IsOn(Lock lock) const {
    return AnyLed(lock, [](const std::string& path) { return ReadBrightness(path) > 0; });
}

// Zero counts here but not in IsOn; an LED whose brightness cannot be read (-1) counts in neither.
bool CKeyLockLeds::Exists(Lock lock) const {
    return AnyLed(lock, [](const std::string& path) { return ReadBrightness(path) >= 0; });
}
