// Loading the loader image at a start frame.

#include <string>

#include "StbLink.h"

bool CStbLink::LoadLoaderImage() {
    for (;;) {
        if (m_stop.load()) {
            return false;
        }
        std::string reason;
        if (ReadImageFile(ImagePath(), reason)) {
            return true;
        }
        if (!AskForFile(kLinkModeDownload, reason)) {
            return false;
        }
    }
}

// One attempt. A file that cannot be opened is answered by the prompt alone;
// a file that opens but is no loader image, or fails later (read, memory),
// is also said in the view. A file that has not changed since it was last
// loaded is not read again (see ImageStore.h).
bool CStbLink::ReadImageFile(const std::string& path, std::string& reason) {
    if (path.empty()) {
        reason = "no loader image chosen";
        return false;
    }
    const CImageStore::Outcome outcome = m_image.Load(path, reason);
    if (m_image.Data() == nullptr) {
        SegmentCount = 0; // the table described bytes that are gone
    }
    if (outcome == CImageStore::Outcome::Failed) {
        Trace("\r\n<<IMAGE ERROR>> %s", reason.c_str());
    }
    if (outcome == CImageStore::Outcome::Failed || outcome == CImageStore::Outcome::NotOpened) {
        return false;
    }
    SegmentParseEnd end = SegmentParseEnd::Complete;
    BuildSegmentTable(m_image.Data(), m_image.Size(), SegmentTable, &SegmentCount, &end);
    if (end == SegmentParseEnd::TableFull) {
        Trace("\r\n<<IMAGE TABLE FULL>> only the first %u fields are served unasked", SegmentCount);
    } else if (end == SegmentParseEnd::Truncated) {
        Trace("\r\n<<IMAGE TRUNCATED>> the image ends inside a field after %u fields",
              SegmentCount);
    }
    return true;
}

// Listeners hear of every image loaded for a start frame; the view only of
// one the STB was told to expect. "Changed" compares contents, not names: the same build under
// another name is the same image, and a rebuilt file under the old name is not.
void CStbLink::AnnounceImage(bool acknowledged) {
    ImageIdentity identity = m_image.Identity();
    identity.segments = SegmentCount;
    const bool changed = !m_servedSha.empty() && m_servedSha != identity.sha256;
    Tell([&](ILinkEvents& l) { l.OnImage(identity, changed); });
    const std::string shortSha = identity.sha256.substr(0, kShortShaDigits);
    if (!acknowledged) {
        // The STB got no acknowledgement, so no image either; the line says so already.
    } else if (changed) {
        Trace("\r\n<<IMAGE CHANGED>> %s, %llu bytes, %u segments, sha256 %s (was %s)",
              identity.name.c_str(), static_cast<unsigned long long>(identity.size),
              identity.segments, shortSha.c_str(), m_servedSha.substr(0, kShortShaDigits).c_str());
    } else {
        Trace("\r\n<<IMAGE>> %s, %llu bytes, %u segments, sha256 %s", identity.name.c_str(),
              static_cast<unsigned long long>(identity.size), identity.segments, shortSha.c_str());
    }
    m_servedSha = identity.sha256;
}
