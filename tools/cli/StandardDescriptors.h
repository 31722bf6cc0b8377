#pragma once
// A program started with standard input, output or error closed would hand
// those numbers to the first descriptors it opens: its signal pipe would then
// be "standard output", and it would read its own text as a stop signal.

// Opens /dev/null on each of 0, 1 and 2 that is closed, so that they stay
// taken. Call first thing in main, before anything opens a descriptor.
// False (errno set) when one could not be taken.
bool ReserveStandardDescriptors();
