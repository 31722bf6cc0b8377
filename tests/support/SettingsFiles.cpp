/*
 * Writes and reads LCom.cfg and lays out device links for the tests; the writer and the reader
 * share one path helper.
 */
#include "SettingsFiles.h"

#include <filesystem>

#include "support/FileContents.h"

namespace {

std::string SettingsFile(const std::string& settingsDir) {
    return settingsDir + "/LCom.cfg";
}

} // namespace

void WriteComSettings(const std::string& settingsDir, const std::vector<int32_t>& fileOrder) {
    Bytes file;
    for (const int32_t index : fileOrder) {
        const auto value = static_cast<uint32_t>(index);
        // Lowest byte first: 258 becomes 02 01 00 00.
        for (int shift = 0; shift < 32; shift += 8) {
            file.push_back(static_cast<uint8_t>(value >> shift));
        }
    }
    WriteBytes(SettingsFile(settingsDir), file);
}

Bytes ReadComSettings(const std::string& settingsDir) {
    return ReadBytes(SettingsFile(settingsDir));
}

void LinkDevice(const std::string& settingsDir, const std::string& name,
                const std::string& target) {
    const std::filesystem::path link = std::filesystem::path(settingsDir) / name;
    std::error_code notThere;
    // create_symlink fails if the name exists. remove deletes the link, not its target, and a
    // missing link is no error.
    std::filesystem::remove(link, notThere);
    std::filesystem::create_symlink(target, link);
}
