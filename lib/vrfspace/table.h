// The VRF shared table: layout checks, home slots, lookups and the lock.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vrfspace.h"

namespace vrfspace {

static_assert(sizeof(pthread_mutex_t) == 40);
static_assert(sizeof(vrf_shm_slot) == 56);
static_assert(offsetof(vrf_shm_slot, ns_created) == 1);
static_assert(offsetof(vrf_shm_slot, ipv4_table_id) == 4);
static_assert(offsetof(vrf_shm_slot, ipv6_table_id) == 8);
static_assert(offsetof(vrf_shm_slot, af_value) == 12);
static_assert(offsetof(vrf_shm_slot, name) == 14);
static_assert(offsetof(vrf_shm_table, count) == 40);
static_assert(offsetof(vrf_shm_table, slots) == 44);
static_assert(offsetof(vrf_shm_table, pad) == 229420);
static_assert(sizeof(vrf_shm_table) == 229424);
static_assert(sizeof(vrf_shm_info) == 16 && offsetof(vrf_shm_info, ipv4_table_id) == 8);

inline constexpr std::uint32_t kSlotCount = VRF_SHM_SLOTS;
inline constexpr std::uint32_t kNoTable = VRF_SHM_NO_TABLE;

// Home slot: the name's bytes (unsigned) weighted by powers of 31, modulo
// 1,000,000,009, low 12 bits.
std::uint32_t home_slot(const char* name) noexcept;

// The slot in use holding NAME, or null: a walk from the home slot that
// passes deleted and other slots and stops at an empty one.
vrf_shm_slot* find_slot(vrf_shm_table& table, const char* name) noexcept;

// This process's mapping, or null while the table is not mapped.
vrf_shm_table* mapped_table() noexcept;

// Maps the table into the process once, opening "/vrf_shm" with OFLAGS
// (O_RDWR, or O_RDWR | O_CREAT | O_EXCL to create it): 0 or a negative result.
std::int32_t vrf_shm_map(int oflags) noexcept;

// Holds the table mutex.  After an owner died, the table is repaired (count
// recomputed, names terminated, unknown states made "deleted") before the
// mutex is marked consistent; a mutex that cannot be taken leaves result()
// negative and the table unlocked.
class TableLock {
 public:
  explicit TableLock(vrf_shm_table& table) noexcept;
  TableLock(const TableLock&) = delete;
  TableLock& operator=(const TableLock&) = delete;
  ~TableLock();
  std::int32_t result() const noexcept { return rc_; }

 private:
  vrf_shm_table& table_;
  std::int32_t rc_;
};

// Makes the mapped table consistent after its last owner died mid-change.
void repair_table(vrf_shm_table& table) noexcept;

// The byte after ns_created (padding in the shared layout, zero in every table
// until then) marks a VRF whose namespace a create or a delete has begun to
// set up or take down: the namespace, its bind and its identifiers may exist
// although ns_created is 0, when that create or delete was cut short.
inline std::uint8_t& ns_unsettled(vrf_shm_slot& slot) noexcept { return slot.pad0[0]; }

// Undoes the kernel side of the namespace of SLOT's VRF NAME (its table
// identifiers and bind) and removes the namespace.  MADE tells that it was
// created and configured; otherwise a create or delete was cut short, and the
// namespace may be live, an empty file left without its mount, or gone.
void remove_namespace(const vrf_shm_slot& slot, const char* name, bool made) noexcept;

}  // namespace vrfspace
