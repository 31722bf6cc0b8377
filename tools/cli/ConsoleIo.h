#pragma once
// The platform's side of dvkova-cli's standard streams (ConsoleIo.cpp on
// Linux, ConsoleIoWin32.cpp on Windows).

#include <cstddef>

#include "link/platform/WakeEvent.h"

// Standard output carries the STB's bytes as they came: on Windows it is
// switched to binary, so no line feed becomes CR LF. Nothing to do on Linux.
void UseBinaryStandardOutput();

// True when fd is a terminal (a console on Windows) that a person types at.
bool IsInteractive(int fd);

// Writes text to fd only if that cannot wait (Linux: the descriptor takes
// bytes now); a message for a reader that may have stopped.
void SayIfWritable(int fd, const char* text);

enum class ByteRead { Byte, EndOfInput, Cancelled };
// Reads one byte of fd into *out, waiting for it or for cancel to be set,
// whichever comes first; a set cancel wins. A failed read is the end of input.
ByteRead ReadByteUnlessCancelled(int fd, const CWakeEvent& cancel, char* out);
