#pragma once
// What can be said of a line's fields (LineSettings.h) without a device.

#include <string>

#include "LineSettings.h"

// Why the fields name no line, in words ("1.5 stop bits need 5 data bits, not
// 8"): speed 0, data bits outside 5..8, parity, stop bits or flow code out of
// range, or 1.5 stop bits with other than 5 data bits. Empty when they name one.
std::string LineFieldsProblem(const LineFields& fields);

// True when the fields name a line (LineFieldsProblem is empty).
bool LineFieldsValid(const LineFields& fields);

// "56000 bit/s, 8N1", "9600 bit/s, 5E1.5, XOn/XOff chosen, not applied",
// "115200 bit/s, 8N2, RTS/CTS".
std::string DescribeLine(const LineFields& fields);
