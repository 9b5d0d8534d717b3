// imagewright's build of the engine: its part numbering and policies, and the
// engine bound to the MAC flash interface.
#pragma once

#include "engine.h"

namespace flash {

extern const Profile kMacProfile;
// The one engine of the process, over the MAC back end.
Engine &macEngine();

}  // namespace flash
