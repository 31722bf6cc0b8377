#pragma once
// What the benchmarks read about another process from /proc: the CPU time of
// all its threads, to the nanosecond, and its resident memory.

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>

// Nanoseconds on a CPU of each live thread of the process
// (/proc/PID/task/*/schedstat), by thread id; empty when the process is gone.
// Clock ticks (/proc/PID/stat) are 10 ms and too coarse for an idle process.
std::map<pid_t, int64_t> ThreadCpuNanoseconds(pid_t pid);

// CPU time between two samples: what each thread alive at the second one used
// since the first (since it began, for a new one). A thread that ended in
// between drops out instead of taking its whole life's time with it.
int64_t CpuBetween(const std::map<pid_t, int64_t>& before, const std::map<pid_t, int64_t>& after);

// A "Vm..." field of /proc/PID/status in kB (e.g. "VmHWM", "VmRSS"); -1 when unreadable.
long StatusKb(pid_t pid, const std::string& field);

// This machine in a line: CPU model, core count, kernel.
std::string MachineLine();
