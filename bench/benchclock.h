#pragma once
// What the benchmarks of the recognition engines share: a wall clock in
// milliseconds and the process's resident memory.
#include <chrono>
#ifdef __linux__
#include <fstream>
#include <string>
#endif

namespace bench {

using Clock = std::chrono::steady_clock;

inline double msSince(Clock::time_point start)
{
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A line of /proc/self/status in kB ("VmRSS:" resident memory, "VmHWM:" its
// peak); 0 where /proc is not there.
inline long statusKb(const char *key)
{
#ifdef __linux__
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(key, 0) == 0)
      return std::stol(line.substr(std::string(key).size()));
#else
  (void)key;
#endif
  return 0;
}

} // namespace bench
