#include "SerialLedger.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string_view>
#include <thread>
#include <unistd.h>

#include "link/platform/FileCalls.h"
#include "link/platform/ReadWhole.h"
#include "link/platform/WriteAll.h"

namespace {

constexpr int kLockPollMs = 10;

uint64_t Key(const SerialListRecord& record) {
    return uint64_t{static_cast<uint32_t>(record.first)} << 32 |
           static_cast<uint32_t>(record.second);
}

std::string LocalTimeNow() {
    const std::string text = IsoLocalTime(std::time(nullptr));
    return text.empty() ? "?" : text;
}

// One field of one line: no tab or line end inside it.
std::string FieldText(const std::string& text) {
    std::string out = text.empty() ? std::string("-") : text;
    for (char& c : out) {
        if (c == '\t' || c == '\n' || c == '\r') {
            c = ' ';
        }
    }
    return out;
}

// The length of text up to its last line end: what follows is a torn line
// (a write a power cut stopped, or the NUL bytes it left).
size_t WholeLinesLength(const std::string& text) {
    const size_t end = text.rfind('\n');
    return end == std::string::npos ? 0 : end + 1;
}

// The record of every line; false with *problem naming the first line that
// holds none.
bool ParseLedgerLines(std::string_view text, std::vector<SerialListRecord>* records,
                      std::string* problem) {
    unsigned lineNumber = 0;
    for (size_t start = 0; start < text.size();) {
        ++lineNumber;
        size_t end = text.find('\n', start);
        end = end == std::string_view::npos ? text.size() : end;
        const std::string_view line = text.substr(start, end - start);
        start = end + 1;
        SerialListRecord record;
        if (ParseFullRecord(line.substr(0, line.find('\t')), &record)) {
            records->push_back(record);
        } else if (!line.empty()) {
            *problem = "line " + std::to_string(lineNumber) + " is not a ledger line";
            return false;
        }
    }
    return true;
}

// The record of a torn line when it can be read whole: the tab after it was
// written, so neither number was cut short.
bool TornRecord(std::string_view tail, SerialListRecord* record) {
    const size_t tab = tail.find('\t');
    return tab != std::string_view::npos && ParseFullRecord(tail.substr(0, tab), record);
}

// Best effort: a note beside the ledger, never a reason to stop.
bool AppendToFile(const std::string& path, const std::string& text) {
    const int fd =
        open(path.c_str(),
             O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0644);
    if (fd < 0) {
        return false;
    }
    struct stat st {};
    const bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                    WriteAll(fd, text.data(), text.size()) && SyncFile(fd);
    close(fd);
    return ok;
}

// In a folder whose group passes on (setgid, as the package makes it), the
// ledger is the group's: every account of it takes records from it.
void ShareWithFolderGroup(int fd, const std::string& path) {
#ifndef _WIN32
    struct stat dir {};
    if (stat(std::filesystem::path(path).parent_path().c_str(), &dir) == 0 &&
        (dir.st_mode & S_ISGID) != 0) {
        (void)fchmod(fd, 0664);
    }
#else
    (void)fd;
    (void)path;
#endif
}

// A new file's name is only durable once its directory is flushed as well.
bool SyncDirectoryOf(const std::string& path) {
    return SyncDirectory(std::filesystem::path(path).parent_path().string());
}

} // namespace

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
        if (m_created) {
            ShareWithFolderGroup(m_fd, m_path);
        }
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
    m_issued.clear();
    std::string text;
    if (!ReadWhole(m_fd, &text)) {
        return Fail("cannot read it", errno);
    }
    const size_t whole = WholeLinesLength(text);
    if (whole < text.size() && !MendTornTail(text, whole)) {
        return false;
    }
    std::string problem;
    std::vector<SerialListRecord> records;
    if (!ParseLedgerLines(std::string_view(text).substr(0, whole), &records, &problem)) {
        // Not ours to guess: a hand-edited or damaged ledger stops the list.
        return Fail(problem, 0);
    }
    for (const SerialListRecord& record : records) {
        m_issued.insert(Key(record));
    }
    return true;
}

// The torn piece goes to "<ledger>.torn" for whoever looks into it, then the
// ledger is cut back to its last whole line, and a record that can be read
// whole from the piece is written again as a line of its own.
bool CSerialLedger::MendTornTail(const std::string& text, size_t whole) {
    const std::string tail = text.substr(whole);
    std::string shown;
    for (char c : tail) {
        shown += c == '\0'   ? std::string("\\0")
                 : c == '\t' ? std::string("\\t")
                             : std::string(1, c);
    }
    (void)AppendToFile(m_path + ".torn",
                       LocalTimeNow() + "\tcut from the end of the ledger: " + shown + "\n");
    if (!TruncateFile(m_fd, static_cast<long long>(whole)) || !SyncFile(m_fd)) {
        return Fail("cannot cut off its torn last line", errno);
    }
    SerialListRecord record;
    if (!TornRecord(tail, &record)) {
        return true; // never acknowledged: nobody has it
    }
    m_issued.insert(Key(record));
    return WriteLine(FormatSerialRecord(record) + "\t" + LocalTimeNow() + "\t" +
                     FieldText(HostName()) + "\t-\trewritten from a torn line\t-\n");
}

bool CSerialLedger::Issued(const SerialListRecord& record) const {
    return m_issued.count(Key(record)) != 0;
}

bool CSerialLedger::WriteLine(const std::string& line) {
    if (!WriteAll(m_fd, line.data(), line.size())) {
        return Fail("cannot write it", errno);
    }
    if (!SyncFile(m_fd)) {
        return Fail("cannot flush it to the disk", errno);
    }
    if (m_created && !SyncDirectoryOf(m_path)) {
        return Fail("cannot flush its directory to the disk", errno);
    }
    m_created = false;
    return true;
}

bool CSerialLedger::Append(const SerialListRecord& record, const LedgerEntry& entry) {
    if (m_fd < 0) {
        m_problem = "ledger " + m_path + ": not locked";
        return false;
    }
    const std::string line = FormatSerialRecord(record) + "\t" + LocalTimeNow() + "\t" +
                             FieldText(HostName()) + "\t" + FieldText(entry.port) + "\t" +
                             FieldText(entry.listName) + "\t" + FieldText(entry.listSha12) + "\n";
    m_issued.insert(Key(record)); // even when the write fails: it may be burnt
    return WriteLine(line);
}

bool CSerialLedger::ReadRecords(const std::string& path, std::vector<SerialListRecord>* records,
                                std::string* problem) {
    records->clear();
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        *problem = "ledger " + path + ": cannot open it: " + std::strerror(errno);
        return false;
    }
    std::string text;
    struct stat st {};
    const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    const bool read = regular && ReadWhole(fd, &text);
    const int err = errno;
    close(fd);
    if (!read) {
        *problem = "ledger " + path + ": " +
                   (regular ? std::string("cannot read it: ") + std::strerror(err)
                            : std::string("not a regular file"));
        return false;
    }
    const size_t whole = WholeLinesLength(text);
    if (!ParseLedgerLines(std::string_view(text).substr(0, whole), records, problem)) {
        *problem = "ledger " + path + ": " + *problem;
        return false;
    }
    SerialListRecord torn;
    if (TornRecord(text.substr(whole), &torn)) {
        records->push_back(torn);
    }
    return true;
}

LedgerResult CFileLedgerStore::Take(const std::vector<SerialListRecord>& records,
                                    const LedgerEntry& entry, size_t* index, size_t* left) {
    CSerialLedger ledger(m_path);
    if (!ledger.Lock()) {
        m_problem = ledger.Problem();
        return LedgerResult::Failed;
    }
    *index = records.size();
    *left = 0;
    for (size_t i = 0; i < records.size(); ++i) {
        if (ledger.Issued(records[i])) {
            continue;
        }
        if (*index == records.size()) {
            *index = i;
        } else {
            ++*left;
        }
    }
    if (*index == records.size()) {
        return LedgerResult::Exhausted;
    }
    if (!ledger.Append(records[*index], entry)) {
        m_problem = ledger.Problem();
        return LedgerResult::Failed;
    }
    return LedgerResult::Taken;
}

LedgerResult CFileLedgerStore::Absorb(const std::vector<SerialListRecord>& records,
                                      const std::string& from) {
    CSerialLedger ledger(m_path);
    if (!ledger.Lock()) {
        m_problem = ledger.Problem();
        return LedgerResult::Failed;
    }
    LedgerEntry entry{"-", "from " + from, "-", ""};
    for (const SerialListRecord& record : records) {
        if (!ledger.Issued(record) && !ledger.Append(record, entry)) {
            m_problem = ledger.Problem();
            return LedgerResult::Failed;
        }
    }
    return LedgerResult::Taken;
}
