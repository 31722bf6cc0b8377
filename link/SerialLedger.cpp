#include "SerialLedger.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <thread>
#include <unistd.h>

#include "FileCalls.h"

namespace {

constexpr int kLockPollMs = 10;

uint64_t Key(const SerialListRecord& record) {
    return uint64_t{static_cast<uint32_t>(record.first)} << 32 |
           static_cast<uint32_t>(record.second);
}

// FNV-1a: a stable name for a list's ledger in the fallback directory.
std::string PathHash(const std::string& text) {
    uint64_t hash = 0xCBF29CE484222325ULL;
    for (unsigned char c : text) {
        hash = (hash ^ c) * 0x100000001B3ULL;
    }
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    return hex;
}

bool Exists(const std::string& path) {
    struct stat st {};
    return StatNoFollow(path, &st) == 0;
}

std::string LocalTimeNow() {
    const std::string text = IsoLocalTime(std::time(nullptr));
    return text.empty() ? "?" : text;
}

// The port's name on one field of one line.
std::string FieldText(const std::string& text) {
    std::string out = text.empty() ? std::string("-") : text;
    for (char& c : out) {
        if (c == '\t' || c == '\n' || c == '\r') {
            c = ' ';
        }
    }
    return out;
}

bool WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        // Windows counts in unsigned int; a ledger line is far shorter anyway.
        const auto want = static_cast<unsigned>(std::min<size_t>(text.size() - done, 1u << 30));
        const ssize_t n = write(fd, text.data() + done, want);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            if (n == 0) {
                errno = EIO;
            }
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// A new file's name is only durable once its directory is flushed as well.
bool SyncDirectoryOf(const std::string& path) {
    return SyncDirectory(std::filesystem::path(path).parent_path().string());
}

} // namespace

std::string CSerialLedger::Locate(const std::string& canonicalList,
                                  const std::string& fallbackDir) {
    const std::filesystem::path list(canonicalList);
    const std::string beside = canonicalList + ".issued";
    const std::string fallback =
        fallbackDir + "/" + list.filename().string() + "." + PathHash(canonicalList) + ".issued";
    if (Exists(beside)) {
        return beside;
    }
    if (Exists(fallback)) {
        return fallback; // once the fallback, always: a second, empty ledger would reissue
    }
    const std::string dir = list.parent_path().string();
    return DirectoryWritable(dir) ? beside : fallback;
}

CSerialLedger::CSerialLedger(std::string path) : m_path(std::move(path)) {}

CSerialLedger::~CSerialLedger() {
    Unlock();
}

void CSerialLedger::Unlock() {
    if (m_fd >= 0) {
        close(m_fd); // drops the lock
        m_fd = -1;
    }
}

bool CSerialLedger::Fail(const std::string& what, int err) {
    m_problem = "ledger " + m_path + ": " + what;
    if (err != 0) {
        m_problem += std::string(": ") + std::strerror(err);
    }
    Unlock();
    return false;
}

bool CSerialLedger::Lock() {
    Unlock();
    m_problem.clear();
    // A ledger deleted or replaced while this process waited for its lock is
    // not the ledger any more: open the one that is there now.
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (!OpenLocked()) {
            return false;
        }
        // The name must still lead to the locked file, and not through a link.
        FileIdentity held;
        FileIdentity named;
        struct stat link {};
        if (IdentityOfOpen(m_fd, &held) && StatNoFollow(m_path, &link) == 0 &&
            !S_ISLNK(link.st_mode) && IdentityOfPath(m_path, &named) && held == named) {
            return ReadIssued();
        }
        Unlock();
    }
    return Fail("it keeps being replaced", 0);
}

// Opens the file without following a link (a link planted in a shared
// directory must not make us append to another file) and waits, boundedly,
// for the lock.
bool CSerialLedger::OpenLocked() {
    constexpr int kFlags = O_RDWR | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
    m_created = false;
    m_fd = open(m_path.c_str(), kFlags);
    if (m_fd < 0 && errno == ENOENT) {
        std::error_code ec;
        std::filesystem::create_directories(std::filesystem::path(m_path).parent_path(), ec);
        m_fd = open(m_path.c_str(), kFlags | O_CREAT | O_EXCL, 0644);
        m_created = m_fd >= 0;
        if (m_fd < 0 && errno == EEXIST) {
            m_fd = open(m_path.c_str(), kFlags); // another taker made it just now
        }
    }
    if (m_fd < 0) {
        return Fail(errno == ELOOP ? "a symbolic link, not a ledger" : "cannot open it",
                    errno == ELOOP ? 0 : errno);
    }
    struct stat st {};
    if (fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        return Fail("not a regular file", 0);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLockWaitMs);
    for (FileLockResult lock; (lock = TryLockFile(m_fd)) != FileLockResult::Locked;) {
        if (lock == FileLockResult::Failed && errno != EINTR) {
            return Fail("cannot lock it", errno);
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return Fail("still locked by another program after " +
                            std::to_string(kLockWaitMs / 1000) + " seconds",
                        0);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(kLockPollMs));
    }
    return true;
}

bool CSerialLedger::ReadIssued() {
    std::string text;
    char chunk[65536];
    for (long long at = 0;;) {
        const long long n = ReadAt(m_fd, chunk, sizeof chunk, at);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return Fail("cannot read it", errno);
        }
        if (n == 0) {
            break;
        }
        text.append(chunk, static_cast<size_t>(n));
        at += n;
    }
    m_issued.clear();
    m_endsInLine = text.empty() || text.back() == '\n';
    unsigned lineNumber = 0;
    for (size_t start = 0; start < text.size();) {
        ++lineNumber;
        const size_t end = text.find('\n', start);
        const bool complete = end != std::string::npos;
        const std::string_view line(text.data() + start, (complete ? end : text.size()) - start);
        start = complete ? end + 1 : text.size();
        SerialListRecord record;
        const bool parsed = ParseFullRecord(line.substr(0, line.find('\t')), &record);
        if (parsed) {
            m_issued.insert(Key(record));
        } else if (complete && !line.empty()) {
            // Not ours to guess: a hand-edited or damaged ledger stops the list.
            return Fail("line " + std::to_string(lineNumber) + " is not a ledger line", 0);
        }
    }
    return true;
}

bool CSerialLedger::Issued(const SerialListRecord& record) const {
    return m_issued.count(Key(record)) != 0;
}

bool CSerialLedger::Append(const SerialListRecord& record, const std::string& port) {
    if (m_fd < 0) {
        m_problem = "ledger " + m_path + ": not locked";
        return false;
    }
    std::string line = m_endsInLine ? "" : "\n"; // after a torn line, start a line of our own
    line += FormatSerialRecord(record) + "\t" + LocalTimeNow() + "\t" + FieldText(port) + "\n";
    if (!WriteAll(m_fd, line)) {
        return Fail("cannot write it", errno);
    }
    m_endsInLine = true;
    m_issued.insert(Key(record));
    if (!SyncFile(m_fd)) {
        return Fail("cannot flush it to the disk", errno);
    }
    if (m_created && !SyncDirectoryOf(m_path)) {
        return Fail("cannot flush its directory to the disk", errno);
    }
    m_created = false;
    return true;
}
