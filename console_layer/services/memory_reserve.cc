#include "console_layer/services/memory_reserve.h"

#include <cstdlib>
#include <new>

namespace vx {
namespace {

// Enough for the exception, the failure line and the closing of every file.
constexpr std::size_t kReserveBytes = 64 * 1024;

void* reserve = nullptr;

// Called by operator new when an allocation fails: the first time the reserve is given back
// for the report of the failure; every time the allocation is abandoned with std::bad_alloc.
void on_allocation_failure() {
  std::free(reserve);
  reserve = nullptr;
  throw std::bad_alloc();
}

}  // namespace

bool take_memory_reserve() {
  // Only its address space is held: the limits that make an allocation fail (RLIMIT_AS,
  // RLIMIT_DATA) count that, and pages touched now would cost a run 16 page faults for nothing.
  reserve = std::malloc(kReserveBytes);
  if (reserve == nullptr) return false;
  std::set_new_handler(on_allocation_failure);
  return true;
}

}  // namespace vx
