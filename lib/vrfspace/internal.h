// Names the library uses between its parts and does not export.
#pragma once

#include <cstdint>

#include "c_api.h"

C_API_BEGIN

// Moves the calling thread into the network namespace NAME: 0 or -errno; a
// failed switch prints "setns failed for NAME: TEXT".
std::int32_t switch_to_netns(const char* name) C_NOEXCEPT;

C_API_END

namespace vrfspace {

// The local port range of "/var/ip_local_port_range" (two decimal numbers,
// "%d %d"), or 55000 and 65535 when the file cannot be read or does not
// hold two numbers.
void read_port_range(int& low, int& high) noexcept;

// cfg_namespace_properties, telling whether the NURV bind was made.
std::int32_t prepare_namespace(const char* name, bool& bound) noexcept;

// Moves the calling thread's namespace of NSTYPE back to the saved FD, then
// closes FD; each failure prints its line.  The result of the last failing
// step, or 0.
std::int32_t restore_saved_ns(int fd, int nstype) noexcept;

}  // namespace vrfspace
