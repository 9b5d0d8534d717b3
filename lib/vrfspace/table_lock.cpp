// The table mutex and the repair after a dead owner.
#include <atomic>
#include <cerrno>

#include "report.h"
#include "table.h"

namespace vrfspace {

void repair_table(vrf_shm_table& table) noexcept {
  std::int32_t in_use = 0;
  for (auto& slot : table.slots) {
    slot.name[VRF_SHM_NAME_SIZE - 1] = '\0';
    if (slot.state > VRF_SHM_SLOT_DELETED) slot.state = VRF_SHM_SLOT_DELETED;
    if (slot.state == VRF_SHM_SLOT_IN_USE) ++in_use;
  }
  table.count = in_use;
}

TableLock::TableLock(vrf_shm_table& table) noexcept : table_(table), rc_(0) {
  int rc = pthread_mutex_lock(&table_.mutex);
  if (rc == EOWNERDEAD) {
    repair_table(table_);
    rc = pthread_mutex_consistent(&table_.mutex);
    if (rc != 0) pthread_mutex_unlock(&table_.mutex);
  }
  if (rc != 0) {
    report("vrf table lock failed: %s\n", err_text(rc));
    rc_ = -rc;
  }
}

// errno stays as the operation under the lock left it (exec_cmd's tells a
// command's own status from an error number).
TableLock::~TableLock() {
  const int saved = errno;
  if (rc_ == 0) pthread_mutex_unlock(&table_.mutex);
  errno = saved;
}

}  // namespace vrfspace
