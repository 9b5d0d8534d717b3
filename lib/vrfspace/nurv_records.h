// The records of the NURV kernel transport device "/dev/dev_nurv".
#pragma once

#include <linux/ioctl.h>

#include <cstddef>
#include <cstdint>

namespace vrfspace {

inline constexpr const char kNurvDevice[] = "/dev/dev_nurv";

struct NurvNsBindReq {
  std::int32_t ns_fd;  // descriptor of the namespace file
  std::int32_t zero;
  std::int32_t bind;   // 1 bind, 0 unbind
  char name[20];       // cut to 19 characters, NUL-terminated
};

struct NurvTableIdReq {
  std::int32_t ns_fd;
  std::int32_t family;     // 2 (IPv4) or 10 (IPv6)
  std::uint32_t table_id;  // 0xFFFF resets it
};

struct NurvSarTableReq {
  std::uint8_t one;  // always 1
  std::uint8_t op;   // kSarAdd or kSarDelete
  std::uint8_t zero[2];
  std::uint32_t table_id;
  std::uint8_t family;
  std::uint8_t rest[159];
};

inline constexpr std::uint8_t kSarAdd = 2;
inline constexpr std::uint8_t kSarDelete = 3;

static_assert(sizeof(NurvNsBindReq) == 32 && offsetof(NurvNsBindReq, name) == 12);
static_assert(sizeof(NurvTableIdReq) == 12 && offsetof(NurvTableIdReq, table_id) == 8);
static_assert(sizeof(NurvSarTableReq) == 168 && offsetof(NurvSarTableReq, table_id) == 4 &&
              offsetof(NurvSarTableReq, family) == 8);

inline constexpr unsigned long kNurvIocNsBind = _IOW('p', 180, NurvNsBindReq);
inline constexpr unsigned long kNurvIocTableId = _IOW('p', 181, NurvTableIdReq);
inline constexpr unsigned long kNurvIocSarTable = _IOW('p', 183, NurvSarTableReq);

static_assert(kNurvIocNsBind == 0x402070B4);
static_assert(kNurvIocTableId == 0x400C70B5);
static_assert(kNurvIocSarTable == 0x40A870B7);

inline constexpr std::int32_t family_of(std::int32_t is_ipv4) { return is_ipv4 ? 2 : 10; }

}  // namespace vrfspace
