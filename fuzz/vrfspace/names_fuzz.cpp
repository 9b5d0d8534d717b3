// libvrfspace's name checks and the VRF table's slot lookup: check_name and
// netns_path with any name, and home_slot and find_slot over a table in
// memory whose slots the input also fills.
//
// check_name's result is modelled from the name; netns_path agrees with it.
//
// Input: the name up to the first NUL, then records of 2 bytes slot number,
// 1 byte state and up to VRF_SHM_NAME_SIZE bytes of slot name (cut at the
// record's end).
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "netns_path.h"
#include "table.h"

namespace {

vrf_shm_table& table() {
  static vrf_shm_table t;
  return t;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* text = reinterpret_cast<const char*>(data);
  size_t name_len = strnlen(text, size);
  std::string name(text, name_len);

  int32_t rc = vrfspace::check_name(name.c_str());
  vrfspace::Path path;
  int32_t prc = vrfspace::netns_path(name.c_str(), path);
  if (prc != rc && rc == 0) __builtin_trap();
  if (prc == 0 && std::strlen(path.text) != std::strlen(vrfspace::kNetnsDir) + 1 + name.size())
    __builtin_trap();
  // A name is refused when empty, holding a '/', "." or "..", else when
  // longer than 255 bytes.
  const bool bad = name.empty() || name.find('/') != std::string::npos || name == "." ||
                   name == "..";
  if (rc != (bad ? -EINVAL : name.size() > 255 ? -ENAMETOOLONG : 0)) __builtin_trap();

  vrf_shm_table& t = table();
  std::memset(&t, 0, sizeof t);
  constexpr size_t kRecord = 3 + VRF_SHM_NAME_SIZE;
  for (size_t p = name_len + 1; p + 3 <= size; p += kRecord) {
    uint32_t index = (data[p] | data[p + 1] << 8) % vrfspace::kSlotCount;
    vrf_shm_slot& slot = t.slots[index];
    slot.state = data[p + 2] % 4;
    size_t n = size - (p + 3) < VRF_SHM_NAME_SIZE ? size - (p + 3) : VRF_SHM_NAME_SIZE;
    std::memcpy(slot.name, data + p + 3, n);
  }
  if (vrfspace::home_slot(name.c_str()) >= vrfspace::kSlotCount) __builtin_trap();
  vrf_shm_slot* found = vrfspace::find_slot(t, name.c_str());
  if (found && std::strncmp(found->name, name.c_str(), VRF_SHM_NAME_SIZE) != 0) __builtin_trap();
  return 0;
}
