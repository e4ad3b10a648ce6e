// The memory reserve: a block taken at start-up and given back when the first allocation
// fails. The failure can then still be thrown (the exception itself needs memory) and
// reported as failure 14 with the screen drawn, however little memory the limit left.
#ifndef VELDORAX_CONSOLE_LAYER_SERVICES_MEMORY_RESERVE_H_
#define VELDORAX_CONSOLE_LAYER_SERVICES_MEMORY_RESERVE_H_

namespace vx {

// Takes the reserve and installs the handler that gives it back and raises std::bad_alloc
// when an allocation fails. False, and nothing installed, when even the reserve cannot be had:
// the run cannot start (a line on standard error, status 1, is all that may follow).
bool take_memory_reserve();

}  // namespace vx

#endif  // VELDORAX_CONSOLE_LAYER_SERVICES_MEMORY_RESERVE_H_
