// Creating and configuring a registered VRF's namespace on first use.
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>

#include "internal.h"
#include "netns_path.h"
#include "report.h"
#include "table.h"

using namespace vrfspace;

namespace {

// True when NAME's namespace file is a live namespace mount.
bool namespace_is_live(const char* name) noexcept {
  Path path;
  if (netns_path(name, path) < 0) return false;
  struct statfs fs;
  return statfs(path.text, &fs) == 0 && fs.f_type == NSFS_MAGIC;
}

// Removes the empty file that a killed "ip netns add" or an interrupted
// delete leaves without its mount: 0, or the negative result of forming the
// namespace file's path.
std::int32_t remove_leftover_file(const char* name) noexcept {
  Path path;
  if (std::int32_t rc = netns_path(name, path); rc < 0) return rc;
  struct stat st;
  if (lstat(path.text, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0) unlink(path.text);
  return 0;
}

// Makes the namespace NAME exist; CREATED tells whether this call made it.
// A live namespace (made by hand, or left by a creation or a delete whose
// caller died) is adopted as it is; a leftover empty file is removed first.
std::int32_t make_namespace(const char* name, bool& created) noexcept {
  created = false;
  if (namespace_is_live(name)) return 0;
  if (std::int32_t rc = remove_leftover_file(name); rc < 0) return rc;
  std::int32_t rc = exec_cmd(name, 0, vrf_shm_netns_add_child);
  created = rc >= 0;
  return rc;
}

// Undoes what a configuration that failed did: the bind it made, and the
// namespace only when this call created it.
void undo_namespace(const char* name, bool created, bool bound) noexcept {
  if (bound) cfg_kernel_dev(name, 0);
  if (created) delete_netns(name);
}

void apply_table_ids(const vrf_shm_slot& slot, const char* name) noexcept {
  for (std::int32_t is_ipv4 : {1, 0}) {
    std::uint32_t id = is_ipv4 ? slot.ipv4_table_id : slot.ipv6_table_id;
    if (id == kNoTable) continue;
    if (std::int32_t rc = cfg_kernel_dev_id(name, is_ipv4, id, 0); rc < 0)
      report("cfg kernel table_id failed, rc %d\n", rc);
    if (std::int32_t rc = cfg_kernel_sar_table(is_ipv4, id, 1); rc < 0)
      report("cfg kernel sar table failed, rc %d\n", rc);
  }
}

}  // namespace

namespace vrfspace {

void remove_namespace(const vrf_shm_slot& slot, const char* name, bool made) noexcept {
  if (!made && !namespace_is_live(name)) {
    remove_leftover_file(name);
    return;
  }
  if (slot.ipv4_table_id != kNoTable) cfg_kernel_dev_id(name, 1, kNoTable, 0);
  if (slot.ipv6_table_id != kNoTable) cfg_kernel_dev_id(name, 0, kNoTable, 0);
  cfg_kernel_dev(name, 0);
  delete_netns(name);
}

}  // namespace vrfspace

extern "C" std::int32_t vrf_shm_find_or_add_namespace(const char* name) noexcept {
  if (std::int32_t rc = vrf_shm_map(O_RDWR); rc < 0) return rc;
  vrf_shm_table& table = *mapped_table();
  TableLock lock(table);
  if (lock.result() < 0) return lock.result();
  vrf_shm_slot* slot = name ? find_slot(table, name) : nullptr;
  if (slot == nullptr) {
    errno = ENOENT;
    return -ENOENT;
  }
  // A namespace marked created is trusted only while it is a live mount:
  // one removed behind the table's back is set up again.
  if (slot->ns_created) {
    if (namespace_is_live(name)) return 0;
    slot->ns_created = 0;
  }
  // Until the namespace is configured, a delete must look for what this
  // call makes.  A failure that undid its own work leaves the mark as it was
  // found, so a namespace made by hand and adopted stays out of the delete.
  const std::uint8_t unsettled = ns_unsettled(*slot);
  ns_unsettled(*slot) = 1;
  bool created = false;
  if (std::int32_t rc = make_namespace(name, created); rc < 0) return rc;
  bool bound = false;
  if (std::int32_t rc = prepare_namespace(name, bound); rc < 0) {
    report("Properties set failed, rc %d\n", rc);
    undo_namespace(name, created, bound);
    ns_unsettled(*slot) = unsettled;
    return rc;
  }
  apply_table_ids(*slot, name);
  slot->ns_created = 1;
  ns_unsettled(*slot) = 0;
  return 0;
}
