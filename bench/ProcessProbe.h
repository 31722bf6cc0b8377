#pragma once
// What the benchmarks read about another process from /proc: the CPU time of
// all its threads, to the nanosecond, and its resident memory.

#include <sys/types.h>

#include <cstdint>
#include <string>

// Nanoseconds on a CPU summed over the process's live threads
// (/proc/PID/task/*/schedstat); -1 when the process is gone. Clock ticks
// (/proc/PID/stat) are 10 ms and too coarse for an idle process.
int64_t CpuNanoseconds(pid_t pid);

// A "Vm..." field of /proc/PID/status in kB (e.g. "VmHWM", "VmRSS"); -1 when unreadable.
long StatusKb(pid_t pid, const std::string& field);

// This machine in a line: CPU model, core count, kernel.
std::string MachineLine();
