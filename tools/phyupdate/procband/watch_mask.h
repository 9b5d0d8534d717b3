// What the launcher watches in a prerequisite's directory.
#pragma once

#include <sys/inotify.h>

#include <cstdint>

namespace procband {

// A prerequisite file appears when it is created, written and closed, or
// renamed into place (the usual atomic write).
inline constexpr uint32_t kAppearedMask = IN_CREATE | IN_CLOSE_WRITE | IN_MOVED_TO;
// It goes away when it is deleted or renamed elsewhere.
inline constexpr uint32_t kGoneMask = IN_DELETE | IN_MOVED_FROM;
inline constexpr uint32_t kWatchMask = kAppearedMask | kGoneMask;

}  // namespace procband
