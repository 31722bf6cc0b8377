#include "PortDescription.h"

#include <filesystem>
#include <system_error>

std::string DescribePortDevice(const std::string& name, const std::string& path) {
#ifdef _WIN32
    (void)path;
    return name;
#else
    if (path.empty() || name == path) {
        return name;
    }
    // Through a link in the settings directory, the device it names tells more.
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path shown = fs::read_symlink(path, ec);
    if (ec) {
        shown = path;
    } else if (shown.is_relative()) {
        shown = (fs::path(path).parent_path() / shown).lexically_normal();
    }
    return name + " (" + shown.string() + ")";
#endif
}
