#pragma once
// Pointing a COM name at a device: the symbolic link "comN" in the settings
// directory (see ComName.h), made from the settings dialog so nobody needs a
// shell for it.
//
// The link is replaced in one step: a new link is made under a temporary
// name and renamed over the old one, so whoever opens the port meanwhile
// finds the old device or the new one, never no link or half of one. A file
// at that name that is not a symbolic link is somebody's own and is left alone.

#include <string>

// Where COM n's link leads now, as written in it; empty when there is no link.
std::string ComLinkTarget(unsigned n, const std::string& settingsDir);

// Points COM n at target (a device path). Creates the settings directory when
// missing. False with *why in words when it cannot.
bool WriteComLink(unsigned n, const std::string& settingsDir, const std::string& target,
                  std::string* why);

// Removes COM n's link, so the name stands for /dev/ttyS<n-1> again. True when
// there is no link afterwards.
bool RemoveComLink(unsigned n, const std::string& settingsDir, std::string* why);
