// The library's build of the flash engine: its part numbering and policies,
// and the engine bound to the NVR back end.
#pragma once

#include "flashengine/engine.h"

namespace merrow {

extern const flash::Profile kNvrProfile;
// The one engine of the library (it holds no state).
flash::Engine& nvrEngine();

}  // namespace merrow
