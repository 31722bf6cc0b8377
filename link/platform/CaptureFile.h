#pragma once
// The capture file: where every received byte goes.
//
// It is emptied at each start, so two rules keep one program from wiping
// another's capture or another file. The file is locked (flock; LockFileEx on
// Windows) for as long as it is written, and emptied only once the lock is
// held: a second program
// that finds it locked leaves it alone and takes the next numbered name
// ("dvkovadbg-2.bin", "-3", ...), which it locks the same way, so two starters
// never share one. And the path must be a regular file of its own: not a
// symbolic link (not followed), not a FIFO, device or directory, and not
// another file the program uses (the loader image, the port, ...).

#include <string>
#include <vector>

#include "SameFile.h"

struct CaptureOutcome {
    enum class Result {
        Opened,  // written to path (which may be a numbered name)
        Refused, // the path names something that must not be a capture
        Failed,  // the system would not create, lock or empty it
    };
    Result result = Result::Failed;
    std::string path;    // the file written; the path asked for when none is
    std::string message; // why refused or failed; or why another name is used

    explicit operator bool() const { return result == Result::Opened; }
};

// How many names are tried: the path itself, then -2 up to this number.
constexpr unsigned kCaptureNames = 99;

// Why path cannot be a capture file, without opening it: it names one of
// others, or it is a symbolic link or no regular file. Empty when it may be.
std::string CaptureRefusal(const std::string& path, const std::vector<NamedFile>& others);

// "dvkovadbg-2.bin" for ("dvkovadbg.bin", 2): the number goes before the
// extension of the last component, or at its end when it has none.
std::string NumberedCaptureName(const std::string& path, unsigned number);

// Opens, locks and empties the capture file (or the first numbered name not
// locked by another program). *fd gets the open, locked descriptor when the
// result is Opened, else -1. The lock lasts until *fd is closed.
CaptureOutcome OpenCaptureFile(const std::string& path, const std::vector<NamedFile>& others,
                               int* fd);
