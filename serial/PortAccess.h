#pragma once
// What to tell a user whom the system refused a serial device.

#include <string>

// "permission denied; is the user in the dialout group?" when the device at
// path (followed through links) belongs to the group "dialout", where joining
// that group is the cure; plain "permission denied" for any other device,
// where it would send the user the wrong way.
std::string PermissionDeniedWords(const std::string& path);
