#pragma once
// Bytes through a non-blocking descriptor (a pty's end, a pipe), with a
// time-out on every wait.

#include <chrono>
#include <cstddef>

#include "support/Bytes.h"
#include "support/Deadline.h"

// Writes all of bytes, waiting while the descriptor is full. False on an
// error or when timeout passes first.
bool WriteAll(int fd, const Bytes& bytes, std::chrono::milliseconds timeout = kGenerousWait);
// Reads exactly count bytes; fewer when timeout passes first, at the end of
// the input, or on an error (EIO: a pty's other side has closed).
Bytes ReadExactly(int fd, size_t count, std::chrono::milliseconds timeout = kGenerousWait);
// What is there now, without waiting.
Bytes ReadAvailable(int fd);

// The bytes queued for reading on fd (FIONREAD); -1 on an error.
int Queued(int fd);
// Waits until fd has at least count bytes queued for reading; false on time-out.
bool WaitQueued(int fd, int count, std::chrono::milliseconds timeout = kGenerousWait);
