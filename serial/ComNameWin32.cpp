#include "ComName.h"

// The \\.\ prefix reaches every port; the bare "COM10" and above would not open.
std::string ResolveComName(unsigned n, const std::string& /*settingsDir*/) {
    if (n == 0) {
        return {}; // there is no COM0
    }
    return "\\\\.\\COM" + std::to_string(n);
}
