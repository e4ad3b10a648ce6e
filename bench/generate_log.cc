// Writes a generated call log to standard output: generate_log SEED CALLS.
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "bench/log_generator.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: generate_log SEED CALLS\n");
    return 2;
  }
  // Only std::cout writes to standard output here, so it can drop its coupling to C stdio; the
  // summary goes to stderr.
  std::ios::sync_with_stdio(false);
  const vx::LogStats s = vx::generate_call_log(std::cout, std::strtoull(argv[1], nullptr, 10),
                                               std::strtoull(argv[2], nullptr, 10));
  // Flush before the state is tested, so that a failed write of the last buffered bytes still
  // gives exit status 1.
  std::cout.flush();
  std::fprintf(stderr, "%llu calls, %llu long distance, %llu lines, %llu bytes\n",
               static_cast<unsigned long long>(s.calls),
               static_cast<unsigned long long>(s.long_distance),
               static_cast<unsigned long long>(s.lines), static_cast<unsigned long long>(s.bytes));
  return std::cout ? 0 : 1;
}
