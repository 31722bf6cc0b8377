#pragma once
// The few file calls of the core that Linux and Windows spell differently,
// over the C library's descriptors on both (on Windows the C runtime's, and
// every file binary, so that a capture holds the bytes as they came).
// FileCallsPosix.cpp and FileCallsWin32.cpp implement them.
//
// On Windows there is no open that blocks on a FIFO and no controlling
// terminal, so O_NONBLOCK and O_NOCTTY ask for nothing there; O_NOFOLLOW
// cannot be honoured by the C runtime (a symbolic link is followed);
// O_CLOEXEC is the runtime's "not inherited".

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

#ifdef _WIN32
#define O_NOFOLLOW 0
#define O_NONBLOCK 0
#define O_NOCTTY 0
#define O_DIRECTORY 0
#define O_CLOEXEC (_O_NOINHERIT | _O_BINARY)
#ifndef S_ISLNK
#define S_ISLNK(m) 0
#endif
#ifndef S_ISSOCK
#define S_ISSOCK(m) 0
#endif
#endif

// Which file a path or descriptor is: device and inode on Linux, volume
// serial number and file index on Windows.
struct FileIdentity {
    uint64_t device = 0;
    uint64_t index = 0;
    bool operator==(const FileIdentity&) const = default;
};

// The identity of what path names, links followed. False (errno set) when it
// cannot be looked at.
bool IdentityOfPath(const std::string& path, FileIdentity* id);
// The same for an open descriptor.
bool IdentityOfOpen(int fd, FileIdentity* id);

// stat without following a last symbolic link (lstat); 0 on success, -1 with
// errno. On Windows, where links are followed, this is stat.
int StatNoFollow(const std::string& path, struct stat* st);

// The last change of a file's contents, in nanoseconds (seconds on Windows).
int64_t ModifiedNs(const struct stat& st);

enum class FileLockResult { Locked, HeldByOther, Failed };
// Takes the file's exclusive lock without waiting. It keeps out every other
// taker of the lock, and only them: a program that reads or writes without
// it is not stopped. flock on Linux; on Windows LockFileEx on one byte far
// past any data (a lock on the data itself would stop every reader). The
// lock lasts until the descriptor is closed. Failed sets errno.
FileLockResult TryLockFile(int fd);
// Gives up the lock TryLockFile took.
void UnlockFile(int fd);
// The last change of the file's metadata (its contents, name or rights), in
// nanoseconds since the epoch; the modification time where there is none.
int64_t ChangedNs(const struct stat& st);
// Zeroed memory for size bytes, its pages present before a read fills them
// (a hint where the system does not offer that); null when there is none.
// Given back with FreePresent and the same size.
uint8_t* AllocatePresent(size_t size);
void FreePresent(uint8_t* memory, size_t size);

// Flushes the file to the disk; false with errno.
bool SyncFile(int fd);
// Flushes a directory, so that a name made in it lasts a power cut; true
// where the system journals names itself (Windows).
bool SyncDirectory(const std::string& dir);

// Reads up to size bytes at offset without moving the descriptor's position
// (pread). Returns the count, 0 at the end, -1 with errno.
long long ReadAt(int fd, void* buffer, size_t size, long long offset);

// Makes a descriptor opened with O_NONBLOCK block again; false with errno.
bool MakeBlocking(int fd);

// True when the process may create files in dir.
bool DirectoryWritable(const std::string& dir);

// The broken-down local time of when, with the zone as it is now; false when
// the system cannot tell.
bool LocalTimeOf(std::time_t when, std::tm* local);

// when as local time with its offset from UTC: "2026-12-15T13:30:40+0100";
// empty when the system cannot tell. (Windows' strftime has no numeric %z.)
std::string IsoLocalTime(std::time_t when);

// The absolute path of path with every link and "." or ".." resolved; empty
// (errno set) when it does not exist or cannot be resolved.
std::string CanonicalPath(const std::string& path);

// Cuts the file at size bytes; false with errno.
bool TruncateFile(int fd, long long size);

// This computer's name as the network knows it; "-" when it cannot be told.
std::string HostName();
