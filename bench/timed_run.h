// What the whole-program benchmarks keep of one timed run of a child process, and the median
// of several: the wall time, the child's processor time (user and system, steadier on a busy
// machine) and its peak resident memory.
#ifndef VELDORAX_BENCH_TIMED_RUN_H_
#define VELDORAX_BENCH_TIMED_RUN_H_

#include <sys/time.h>

#include <algorithm>
#include <vector>

namespace vx::bench {

struct Run {
  double seconds = 0;
  double cpu_seconds = 0;
  long peak_kib = 0;
};

inline double seconds_of(const timeval& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

// The median wall time and the median processor time (each of its own run), and the highest
// peak.
inline Run median(std::vector<Run> runs) {
  std::sort(runs.begin(), runs.end(),
            [](const Run& a, const Run& b) { return a.cpu_seconds < b.cpu_seconds; });
  const double cpu = runs[runs.size() / 2].cpu_seconds;
  std::sort(runs.begin(), runs.end(),
            [](const Run& a, const Run& b) { return a.seconds < b.seconds; });
  Run m = runs[runs.size() / 2];
  m.cpu_seconds = cpu;
  for (const Run& r : runs) m.peak_kib = std::max(m.peak_kib, r.peak_kib);
  return m;
}

}  // namespace vx::bench

#endif  // VELDORAX_BENCH_TIMED_RUN_H_
