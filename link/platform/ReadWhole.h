#pragma once
// Reading all of a file through its descriptor, from the start and without
// moving its position, again after a signal interrupted a read.

#include <cstddef>
#include <cstdint>
#include <string>

// Sets *text to the whole of fd, or, when the file is larger than limit, to
// its first limit bytes and at least one more (so the caller can tell).
// False with errno when a read failed.
bool ReadWhole(int fd, std::string* text, size_t limit = SIZE_MAX);
