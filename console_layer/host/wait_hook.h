// The host layer's way up before it waits for another program: a read of a pipe, a FIFO or a
// device that has nothing to give yet, and the open of one, first call the hook that the layer
// above installed, which draws the pending picture, so that all that came before the pause is
// on the screen while the program waits. With no hook installed (in tests) nothing is done.
#ifndef VELDORAX_CONSOLE_LAYER_HOST_WAIT_HOOK_H_
#define VELDORAX_CONSOLE_LAYER_HOST_WAIT_HOOK_H_

namespace vx {

using WaitHook = void (*)();

namespace installed {
inline WaitHook wait_hook = nullptr;
}  // namespace installed

// Installs the hook (nullptr removes it).
inline void install_wait_hook(WaitHook hook) { installed::wait_hook = hook; }

// Calls the installed hook, if any.
inline void call_wait_hook() {
  if (installed::wait_hook != nullptr) installed::wait_hook();
}

}  // namespace vx

#endif  // VELDORAX_CONSOLE_LAYER_HOST_WAIT_HOOK_H_
