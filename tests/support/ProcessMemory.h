#pragma once

// The process's resident memory as the kernel counts it, for tests and benchmarks that bound it,
// and the libraries it has mapped.

#include <fstream>
#include <string>

namespace testsupport {

// A field of /proc/self/status in kB ("VmRSS", "VmHWM"); -1 when absent.
inline long statusKb(const char *field)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(in, line)) {
        if (line.rfind(prefix, 0) == 0)
            return std::stol(line.substr(prefix.size()));
    }
    return -1;
}

// The peak resident memory since construction, above what the process held then. The peak is
// the kernel's own high-water mark, reset here through /proc/self/clear_refs.
class PeakMemory {
public:
    PeakMemory() : m_startKb(statusKb("VmRSS")) { std::ofstream("/proc/self/clear_refs") << "5"; }
    double startMb() const { return double(m_startKb) / 1024.0; }
    double aboveStartMb() const { return double(statusKb("VmHWM") - m_startKb) / 1024.0; }

private:
    long m_startKb;
};

// Whether a library whose path contains `name` is mapped in this process; true when the maps
// cannot be read, so that a check that it is not mapped fails rather than passes unseen.
inline bool libraryMapped(const char *name)
{
    std::ifstream maps("/proc/self/maps");
    if (!maps)
        return true;
    std::string line;
    while (std::getline(maps, line)) {
        if (line.find(name) != std::string::npos)
            return true;
    }
    return false;
}

} // namespace testsupport
