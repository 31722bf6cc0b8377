/*
 * Tells whether a chosen file can serve a link mode: an empty string if so, otherwise the reason
 * in words. An image is tried by loading it, a list by parsing it whole, and neither result is
 * kept.
 */
#include "FileCheck.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "link/image/ImageStore.h"
#include "link/serialno/SerialList.h"
#include "link/serialno/SerialNoSource.h"

namespace {

std::string CheckImage(const std::string& path) {
    CImageStore store; // a copy of our own: the engine's image stays as it is
    std::string reason;
    const CImageStore::Outcome outcome = store.Load(path, reason);
    return outcome == CImageStore::Outcome::Read || outcome == CImageStore::Outcome::Reused
               ? std::string()
               : reason;
}

std::string CheckList(const std::string& path) {
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (error || !std::filesystem::exists(status)) {
        return path + ": no such file";
    }
    // Directories and devices stop here, since reading one could fail or never end.
    if (!std::filesystem::is_regular_file(status)) {
        return path + ": not a regular file";
    }
    // Checked before the read, because the whole file goes into memory; a file of exactly
    // kMaxListBytes still passes.
    if (std::filesystem::file_size(path, error) > CSerialNoSource::kMaxListBytes) {
        return path + ": too large for a serial-number list";
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return path + ": cannot be read";
    }
    const std::string text((std::istreambuf_iterator<char>(file)),
                           std::istreambuf_iterator<char>());
    std::vector<SerialListRecord> records;
    std::string problem;
    if (!ParseSerialList(text, &records, &problem)) {
        return path + ": " + problem;
    }
    // A list that parses but yields no record has nothing to issue, so it is refused too.
    if (records.empty()) {
        return path + ": holds no record";
    }
    return {};
}

} // namespace

std::string CheckChosenFile(LinkMode mode, const std::string& path) {
    if (path.empty()) {
        return "no file chosen";
    }
    // Every mode but serial is checked as an image.
    return mode == kLinkModeSerial ? CheckList(path) : CheckImage(path);
}
