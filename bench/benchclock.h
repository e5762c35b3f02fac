#pragma once
// What the benchmarks share: a wall clock in milliseconds, the process's
// resident memory, and the p-th fraction of a set of times.
#include <algorithm>
#include <chrono>
#include <vector>
#ifdef __linux__
#include <fstream>
#include <string>
#endif

namespace bench {

using Clock = std::chrono::steady_clock;

// The value below which the fraction `p` (0 to 1) of `values` lies; 0 for none.
inline double percentile(std::vector<double> values, double p)
{
  if (values.empty())
    return 0;
  std::sort(values.begin(), values.end());
  const size_t index = std::min(values.size() - 1, static_cast<size_t>(p * static_cast<double>(values.size())));
  return values[index];
}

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
