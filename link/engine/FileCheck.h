#pragma once
// A file the user chose, checked at once, so that a wrong file is found at
// the desk and not when the first box is on the line. The engine checks the
// file again when a box asks for it: a file may change in between.
//
//   loader image: readable, a regular file, its first byte 0x11, its segment
//                 table whole (the engine's own load, on a copy of ours);
//   serial list:  readable, a regular file, every line a record, at least one.

#include <string>

#include "link/api/LinkTypes.h"

// "" when the file is fit for mode; otherwise why not, with the file's name in
// front ("list.ser: line 3: ';' where a comma belongs").
std::string CheckChosenFile(LinkMode mode, const std::string& path);
