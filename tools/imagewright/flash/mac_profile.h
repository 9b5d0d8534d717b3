// imagewright's build of the engine: its part numbering and policies, and the
// engine bound to the MAC flash interface.
#pragma once

#include "flashengine/engine.h"

namespace flash {

extern const Profile kMacProfile;
// imagewright's message printer: standard output, no prefix, no newline of
// its own.  Every message of the engine goes through it.
void macLog(const char *format, va_list args);
// The one engine of the process, over the MAC back end.
Engine &macEngine();

}  // namespace flash
