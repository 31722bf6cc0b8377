/*
 * Samples /proc as text and keeps nothing between calls. A caller takes two ThreadCpuNanoseconds
 * samples and hands both to CpuBetween; the other functions stand alone.
 */
#include "ProcessProbe.h"

#include <dirent.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

std::map<pid_t, int64_t> ThreadCpuNanoseconds(pid_t pid) {
    std::map<pid_t, int64_t> threads;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = opendir(tasks.c_str());
    if (dir == nullptr) {
        return threads;
    }
    while (const dirent* entry = readdir(dir)) {
        // Skips "." and ".."; the names left are thread ids, which std::stol can parse.
        if (entry->d_name[0] == '.') {
            continue;
        }
        std::ifstream stat(tasks + "/" + entry->d_name + "/schedstat");
        int64_t onCpu = 0;
        // The first number in schedstat is the time on a CPU. A thread that ended after it was
        // listed fails this read and is left out.
        if (stat >> onCpu) {
            threads[static_cast<pid_t>(std::stol(entry->d_name))] = onCpu;
        }
    }
    closedir(dir);
    return threads;
}

int64_t CpuBetween(const std::map<pid_t, int64_t>& before, const std::map<pid_t, int64_t>& after) {
    int64_t total = 0;
    for (const auto& [tid, ns] : after) {
        const auto earlier = before.find(tid);
        // With {10: 500} before and {10: 700, 11: 40} after, the total is 200 + 40 = 240.
        total += ns - (earlier != before.end() ? earlier->second : 0);
    }
    return total;
}

long StatusKb(pid_t pid, const std::string& field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        // The colon is part of the match, so a field whose name merely begins the same is passed
        // over. std::stol then skips the blanks and stops at "kB".
        if (line.compare(0, field.size() + 1, field + ":") == 0) {
            return std::stol(line.substr(field.size() + 1));
        }
    }
    return -1;
}

std::string MachineLine() {
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line;
    std::string model = "unknown CPU";
    while (std::getline(cpuinfo, line)) {
        if (line.rfind("model name", 0) == 0) {
            model = line.substr(line.find(':') + 2);
            break;
        }
    }
    utsname name{};
    uname(&name);
    std::ostringstream out;
    out << model << ", " << sysconf(_SC_NPROCESSORS_ONLN) << " cores, Linux " << name.release;
    return out.str();
}
