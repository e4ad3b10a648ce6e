// A deterministic generator of call logs for benchmarks and soak tests: realistic connect,
// number, elapsed and manual-dial lines in the columns the estimator reads, with some other
// events between calls. The same seed and call count always give the same bytes.
#ifndef VELDORAX_BENCH_LOG_GENERATOR_H_
#define VELDORAX_BENCH_LOG_GENERATOR_H_

#include <cstdint>
#include <ostream>

namespace vx {

struct LogStats {
  std::uint64_t calls = 0;
  std::uint64_t long_distance = 0;
  std::uint64_t lines = 0;
  std::uint64_t bytes = 0;
};

// Writes a log of `calls` calls to out, lines ending in CR LF; about 60 per cent of the
// calls are long distance and about one in ten is dialled by hand.
LogStats generate_call_log(std::ostream& out, std::uint64_t seed, std::uint64_t calls);

}  // namespace vx

#endif  // VELDORAX_BENCH_LOG_GENERATOR_H_
