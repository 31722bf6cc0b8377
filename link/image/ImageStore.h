#pragma once
// The loader image held in memory, and how the engine knows it is still the
// file's content without reading the file again.
//
// The STB waits for the start acknowledgement while the image loads, and a
// big image read at every start frame would keep it waiting for seconds. So
// the file's metadata is taken on the opened descriptor (fstat: device,
// inode, size, modification and change time in nanoseconds) and compared
// with that of the copy held: when all are equal, the copy and its hash are
// used again without reading. Any write changes the modification time and
// any other change of content (even one that restores the modification time)
// the change time. One gap is left: the clock behind those times advances in
// ticks of a few milliseconds, so a write in the same tick as the load could
// leave them equal. A file modified less than kSettleSeconds before it was
// read is therefore read again at the next load.
//
// When the file must be read, the old copy is freed first and the new one is
// hashed chunk by chunk as it arrives, so memory never holds two images. The
// copy lives in memory mapped for it alone, in large pages where the system
// gives them and made present in one step: faulting in a big image a page at
// a time took longer than reading and hashing it.

#include <cstddef>
#include <cstdint>
#include <string>

#include "link/api/LinkEvents.h"

// Hex digits of the SHA-256 shown where people read it; the whole digest goes to records.
inline constexpr size_t kShortShaDigits = 12;

struct FileStamp {
    uint64_t device = 0;
    uint64_t inode = 0;
    uint64_t size = 0;
    int64_t modifiedNs = 0; // since the epoch
    int64_t changedNs = 0;
    bool operator==(const FileStamp&) const = default;
};

class CImageStore {
public:
    static constexpr int64_t kSettleSeconds = 2;
    static constexpr uint32_t kReadChunk = 256 * 1024;

    enum class Outcome {
        Reused,    // the file is the one held; nothing was read
        Read,      // the file was read whole
        NotOpened, // the file cannot be opened (see the reason)
        Failed,    // it opened but is no loader image, or could not be read
    };

    // Loads the loader image at path. On failure reason says why, with the
    // path in front. A file that cannot be opened or is no loader image leaves
    // the copy held alone; a failure while reading leaves nothing held.
    Outcome Load(const std::string& path, std::string& reason);

    CImageStore() = default;
    ~CImageStore() { Forget(); }
    CImageStore(const CImageStore&) = delete;
    CImageStore& operator=(const CImageStore&) = delete;

    const uint8_t* Data() const { return m_bytes; }
    uint32_t Size() const { return m_size; }
    // Filled in for the copy held; empty fields when nothing is held.
    const ImageIdentity& Identity() const { return m_identity; }
    // How often a file was read whole since this store was made.
    uint64_t FileReads() const { return m_fileReads; }

private:
    bool ReadAndHash(int fd, uint32_t size, std::string& why);
    void Forget();

    // Mapped memory of its own (see ReadAndHash), m_mapped bytes long.
    uint8_t* m_bytes = nullptr;
    size_t m_mapped = 0;
    uint32_t m_size = 0;
    FileStamp m_stamp;
    bool m_stampTrusted = false; // the file had settled when it was read
    ImageIdentity m_identity;
    uint64_t m_fileReads = 0;
};
