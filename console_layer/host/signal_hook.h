// The interrupted hook of host_hooks.h under its former name, for the callers that have not
// moved to it yet.
#ifndef VELDORAX_CONSOLE_LAYER_HOST_SIGNAL_HOOK_H_
#define VELDORAX_CONSOLE_LAYER_HOST_SIGNAL_HOOK_H_

#include "console_layer/host/host_hooks.h"

namespace vx {

inline void call_signal_hook() { call_interrupted_hook(); }

}  // namespace vx

#endif  // VELDORAX_CONSOLE_LAYER_HOST_SIGNAL_HOOK_H_
