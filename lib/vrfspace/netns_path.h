// Namespace names and the paths formed from them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vrfspace {

inline constexpr const char kNetnsDir[] = "/var/run/netns";
inline constexpr std::size_t kPathSize = 4096;
inline constexpr std::size_t kNameMax = 255;

// 0 when NAME may become a path component; -EINVAL for a null or empty name,
// ".", ".." or a name holding '/'; -ENAMETOOLONG for a name over kNameMax.
std::int32_t check_name(const char* name) noexcept;

// A path formed in a fixed buffer.
struct Path {
  char text[kPathSize];
};

// Forms "/var/run/netns/NAME" after check_name: 0 or its negative result.
std::int32_t netns_path(const char* name, Path& out) noexcept;

// Opens the namespace file of NAME read-only and close-on-exec: the
// descriptor, or a negative result.
int open_netns(const char* name) noexcept;

// The calling thread's own namespace of KIND ("net" or "mnt"), opened
// read-only and close-on-exec: the descriptor or -errno.
int open_own_ns(const char* kind) noexcept;

}  // namespace vrfspace
