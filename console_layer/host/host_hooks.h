// The host layer's way up, the hooks that the layer above installs for a run: a host call that
// a signal interrupted (EINTR), or that waits long for a device, calls `interrupted`, so that
// the signal is acted on without delay; a read of a pipe, a FIFO or a device that has nothing
// to give yet, and the open of one, first call `before_wait`, which draws the pending picture,
// so that all that came before the pause is on the screen while the program waits.
// `interrupted` may end the run by throwing; each host call leaves its state whole for that (a
// read or write it made is done or not made). `ending` tells a wait that the run is ending by
// a signal, which it then obeys within a short time instead of its full limit. A hook not
// installed (in tests) does nothing, and the run is not ending.
#ifndef VELDORAX_CONSOLE_LAYER_HOST_HOST_HOOKS_H_
#define VELDORAX_CONSOLE_LAYER_HOST_HOST_HOOKS_H_

namespace vx {

struct HostHooks {
  void (*interrupted)() = nullptr;
  void (*before_wait)() = nullptr;
  bool (*ending)() = nullptr;
};

namespace installed {
inline HostHooks host_hooks;
}  // namespace installed

// Installs the hooks of a run (HostHooks{} removes them).
inline void install_host_hooks(HostHooks hooks) { installed::host_hooks = hooks; }

inline void call_interrupted_hook() {
  if (installed::host_hooks.interrupted != nullptr) installed::host_hooks.interrupted();
}

inline void call_before_wait_hook() {
  if (installed::host_hooks.before_wait != nullptr) installed::host_hooks.before_wait();
}

inline bool run_is_ending() {
  return installed::host_hooks.ending != nullptr && installed::host_hooks.ending();
}

}  // namespace vx

#endif  // VELDORAX_CONSOLE_LAYER_HOST_HOST_HOOKS_H_
