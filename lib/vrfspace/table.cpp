// The VRF shared table: registering, looking up, configuring and listing VRFs.
#include <fcntl.h>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "netns_path.h"
#include "table.h"
#include "vrfspace.h"

namespace vrfspace {

std::uint32_t home_slot(const char* name) noexcept {
  constexpr std::uint64_t kMod = 1'000'000'009;
  std::uint64_t hash = 0, power = 1;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p) {
    hash = (hash + *p * power) % kMod;
    power = power * 31 % kMod;
  }
  return static_cast<std::uint32_t>(hash & (kSlotCount - 1));
}

namespace {

bool same_name(const vrf_shm_slot& slot, const char* name) noexcept {
  return std::strncmp(slot.name, name, VRF_SHM_NAME_SIZE) == 0;
}

// Calls VISIT(slot) for the probe sequence of NAME until it returns true.
template <typename Visit>
void probe(vrf_shm_table& table, const char* name, Visit visit) noexcept {
  const std::uint32_t home = home_slot(name);
  for (std::uint32_t i = 0; i < kSlotCount; ++i) {
    if (visit(table.slots[(home + i) & (kSlotCount - 1)])) return;
  }
}

void set_state(vrf_shm_slot& slot, std::uint8_t state) noexcept {
  std::atomic_ref<std::uint8_t>(slot.state).store(state, std::memory_order_release);
}

void clear_slot(vrf_shm_slot& slot) noexcept {
  slot.ns_created = 0;
  ns_unsettled(slot) = 0;
  slot.ipv4_table_id = kNoTable;
  slot.ipv6_table_id = kNoTable;
  slot.af_value = 0;
}

}  // namespace

vrf_shm_slot* find_slot(vrf_shm_table& table, const char* name) noexcept {
  vrf_shm_slot* found = nullptr;
  probe(table, name, [&](vrf_shm_slot& slot) {
    if (slot.state == VRF_SHM_SLOT_EMPTY) return true;
    if (slot.state == VRF_SHM_SLOT_IN_USE && same_name(slot, name)) {
      found = &slot;
      return true;
    }
    return false;
  });
  return found;
}

}  // namespace vrfspace

using namespace vrfspace;

extern "C" std::int32_t vrf_shm_add_vrf(const char* name) noexcept {
  if (std::int32_t rc = check_name(name); rc == -EINVAL) return rc;
  if (std::strlen(name) >= VRF_SHM_NAME_SIZE) return -ENAMETOOLONG;
  if (std::int32_t rc = vrf_shm_map(O_RDWR); rc < 0) return rc;
  vrf_shm_table& table = *mapped_table();
  TableLock lock(table);
  if (lock.result() < 0) return lock.result();
  if (table.count >= static_cast<std::int32_t>(kSlotCount)) {
    errno = ENOMEM;
    return -ENOMEM;
  }
  // The whole chain up to an empty slot is searched for the name before a
  // free slot is taken, so a name is never in use twice.
  vrf_shm_slot* free_slot = nullptr;
  bool exists = false;
  probe(table, name, [&](vrf_shm_slot& slot) {
    if (slot.state == VRF_SHM_SLOT_IN_USE) {
      exists = same_name(slot, name);
      return exists;
    }
    if (free_slot == nullptr) free_slot = &slot;
    return slot.state == VRF_SHM_SLOT_EMPTY;
  });
  if (exists) {
    errno = EEXIST;
    return -EEXIST;
  }
  if (free_slot == nullptr) {
    errno = ENOMEM;
    return -ENOMEM;
  }
  // Fill the slot first; it becomes "in use" last.
  clear_slot(*free_slot);
  std::memset(free_slot->name, 0, sizeof free_slot->name);
  std::memcpy(free_slot->name, name, std::strlen(name));
  set_state(*free_slot, VRF_SHM_SLOT_IN_USE);
  ++table.count;
  return 0;
}

extern "C" void vrf_shm_delete_vrf(const char* name) noexcept {
  vrf_shm_table* table = mapped_table();
  if (table == nullptr || name == nullptr) return;
  TableLock lock(*table);
  if (lock.result() < 0) return;
  vrf_shm_slot* slot = find_slot(*table, name);
  if (slot == nullptr) return;
  // The namespace counts as not created from the first kernel-side step on:
  // a delete cut short leaves a VRF whose namespace the next find-or-create
  // checks and sets up again, never one that reports success unbound; and it
  // stays marked unsettled, so the next delete takes down what is left.
  const bool ns_created = slot->ns_created;
  const bool unsettled = ns_unsettled(*slot) != 0;
  ns_unsettled(*slot) = 1;
  std::atomic_ref<std::uint8_t>(slot->ns_created).store(0, std::memory_order_release);
  // Results of the kernel-side steps are not used: the VRF goes either way.
  if (slot->ipv4_table_id != kNoTable) cfg_kernel_sar_table(1, slot->ipv4_table_id, 0);
  if (slot->ipv6_table_id != kNoTable) cfg_kernel_sar_table(0, slot->ipv6_table_id, 0);
  if (ns_created || unsettled) remove_namespace(*slot, name, ns_created);
  set_state(*slot, VRF_SHM_SLOT_DELETED);
  clear_slot(*slot);
  --table->count;
}

extern "C" std::int32_t vrf_shm_config_af(const char* name, std::int32_t is_ipv4,
                                          std::uint32_t table_id, std::uint32_t value) noexcept {
  vrf_shm_table* table = mapped_table();
  if (table == nullptr) return -1;
  if (name == nullptr) return -2;
  TableLock lock(*table);
  if (lock.result() < 0) return lock.result();
  vrf_shm_slot* slot = find_slot(*table, name);
  if (slot == nullptr) return -2;
  std::uint32_t& field = is_ipv4 ? slot->ipv4_table_id : slot->ipv6_table_id;
  const std::uint32_t old_id = field;
  const bool in_kernel = slot->ns_created != 0;
  if (in_kernel && cfg_kernel_dev_id(name, is_ipv4, table_id, static_cast<std::uint16_t>(value)) < 0)
    return -3;
  std::int32_t rc = table_id == kNoTable ? cfg_kernel_sar_table(is_ipv4, field, 0)
                                         : cfg_kernel_sar_table(is_ipv4, table_id, 1);
  if (rc < 0) {
    // The slot keeps the old identifier: so does the namespace.
    if (in_kernel) cfg_kernel_dev_id(name, is_ipv4, old_id, 0);
    return -4;
  }
  // A replaced identifier's SAR table goes with it.
  if (table_id != kNoTable && old_id != kNoTable && old_id != table_id)
    cfg_kernel_sar_table(is_ipv4, old_id, 0);
  field = table_id;
  slot->af_value = static_cast<std::uint16_t>(value);
  return 0;
}

extern "C" std::int32_t vrf_shm_get_info(const char* name, vrf_shm_info* info) noexcept {
  if (std::int32_t rc = vrf_shm_map(O_RDWR); rc < 0) return rc;
  if (name == nullptr) return -2;
  vrf_shm_table& table = *mapped_table();
  TableLock lock(table);
  if (lock.result() < 0) return lock.result();
  const vrf_shm_slot* slot = find_slot(table, name);
  if (slot == nullptr) return -2;
  if (info != nullptr) {
    info->count = static_cast<std::uint32_t>(table.count);
    info->ns_created = slot->ns_created;
    info->ipv4_table_id = slot->ipv4_table_id;
    info->ipv6_table_id = slot->ipv6_table_id;
  }
  return 0;
}

extern "C" std::int32_t vrf_shm_walk_table(void (*callback)(vrf_shm_slot*)) noexcept {
  if (std::int32_t rc = vrf_shm_map(O_RDWR); rc < 0) return rc;
  vrf_shm_table& table = *mapped_table();
  TableLock lock(table);
  if (lock.result() < 0) return lock.result();
  for (auto& slot : table.slots) {
    if (slot.state == VRF_SHM_SLOT_IN_USE && callback != nullptr) callback(&slot);
  }
  return 0;
}
