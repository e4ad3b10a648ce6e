// The host layer's one way up: a host call that a signal interrupted (EINTR), or that waits
// long for a device, calls the hook that the layer above installed, so that the signal is
// acted on without delay. The hook may end the run by throwing; each host call leaves its
// state whole for that (a read or write it made is done or not made). With no hook installed
// (in tests) the call does nothing.
#ifndef VELDORAX_CONSOLE_LAYER_HOST_SIGNAL_HOOK_H_
#define VELDORAX_CONSOLE_LAYER_HOST_SIGNAL_HOOK_H_

namespace vx {

using SignalHook = void (*)();

namespace installed {
inline SignalHook signal_hook = nullptr;
}  // namespace installed

// Installs the hook (nullptr removes it).
inline void install_signal_hook(SignalHook hook) { installed::signal_hook = hook; }

// Calls the installed hook, if any.
inline void call_signal_hook() {
  if (installed::signal_hook != nullptr) installed::signal_hook();
}

}  // namespace vx

#endif  // VELDORAX_CONSOLE_LAYER_HOST_SIGNAL_HOOK_H_
