// Waiting for a child process that runs the program under test, with a limit: a program that
// hangs is killed and the test fails, instead of the test hanging with it.
#ifndef VELDORAX_TESTS_PROGRAM_WAIT_H_
#define VELDORAX_TESTS_PROGRAM_WAIT_H_

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

namespace vx {

// Waits for `pid` to end, at most `limit`, and stores its wait status. When the limit passes,
// the child is killed, the test fails ("the program did not end") and the result is false.
inline bool wait_with_limit(pid_t pid, std::chrono::seconds limit, int* status) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (::waitpid(pid, status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, status, 0);
      ADD_FAILURE() << "the program did not end";
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace vx

#endif  // VELDORAX_TESTS_PROGRAM_WAIT_H_
