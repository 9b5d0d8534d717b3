// A private view of "/sys" and of the per-VRF files of "/etc/netns/NAME".
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "fd.h"
#include "internal.h"
#include "netns_path.h"
#include "report.h"
#include "vrfspace.h"

using namespace vrfspace;

namespace {

constexpr std::size_t kEtcNameMax = 254;

// Makes TARGET exist for a bind of SOURCE.  An existing target is used as it
// is (a symlink is followed, as mount follows it), a directory refused; a
// missing one is created empty, and only when SOURCE is a regular file and
// TARGET is no symlink.
bool prepare_target(const char* source, const char* target) noexcept {
  struct stat st;
  int e = 0;
  if (stat(target, &st) == 0) {
    if (!S_ISDIR(st.st_mode)) return true;
    e = EISDIR;
  } else if (stat(source, &st) != 0 || !S_ISREG(st.st_mode)) {
    e = ENOENT;
  } else {
    int fd = open(target, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0) {
      close(fd);
      return true;
    }
    e = errno;
  }
  report("fopen %s failed: %s\n", target, err_text(e));
  return false;
}

void bind_etc_files(const char* name) noexcept {
  if (std::strlen(name) > kEtcNameMax) return;
  char dir_path[266];
  std::snprintf(dir_path, sizeof dir_path, "/etc/netns/%s", name);
  DIR* dir = opendir(dir_path);
  if (dir == nullptr) return;
  while (const dirent* entry = readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    char source[kPathSize], target[kPathSize];
    int n = std::snprintf(source, sizeof source, "%s/%s", dir_path, entry->d_name);
    int m = std::snprintf(target, sizeof target, "/etc/%s", entry->d_name);
    if (n < 0 || m < 0 || static_cast<std::size_t>(n) >= sizeof source ||
        static_cast<std::size_t>(m) >= sizeof target)
      continue;
    if (!prepare_target(source, target)) continue;
    if (mount(source, target, "none", MS_BIND, nullptr) != 0)
      report("bind %s -> %s failed: %s\n", source, target, err_text(errno));
  }
  closedir(dir);
}

// Steps of the private mount view after the thread is in the VRF's network
// namespace: 0 or the negated error number of the failing step.  UNSHARED
// tells whether the thread left its mount namespace.
std::int32_t private_view(const char* name, bool& unshared) noexcept {
  unshared = false;
  if (unshare(CLONE_NEWNS) != 0) {
    int e = errno;
    report("unshare failed for %s: %s\n", name, err_text(e));
    return -e;
  }
  unshared = true;
  // Mount events below must not travel back to the shared namespace.
  if (mount("", "/", "none", MS_SLAVE | MS_REC, nullptr) != 0) {
    int e = errno;
    report("\"mount --make-rslave /\" failed for %s: %s\n", name, err_text(e));
    return -e;
  }
  unsigned long flags = 0;
  if (umount2("/sys", MNT_DETACH) != 0) {
    struct statvfs fs;
    if (statvfs("/sys", &fs) == 0 && (fs.f_flag & ST_RDONLY)) flags = MS_RDONLY;
  }
  if (mount(name, "/sys", "sysfs", flags, nullptr) != 0) {
    int e = errno;
    report("mount of /sys failed for %s: %s\n", name, err_text(e));
    return -e;
  }
  bind_etc_files(name);
  return 0;
}

}  // namespace

extern "C" std::int32_t set_netns_with_etc(const char* name, std::int32_t* net_out,
                                           std::int32_t* mnt_out) noexcept {
  if (net_out == nullptr || mnt_out == nullptr) return -EINVAL;
  if (std::int32_t rc = find_or_create_netns(name); rc < 0) return rc;
  *net_out = -1;
  *mnt_out = -1;
  Fd net(open_own_ns("net"));
  if (net.get() < 0) return net.get();
  Fd mnt(open_own_ns("mnt"));
  if (mnt.get() < 0) return mnt.get();
  if (std::int32_t rc = switch_to_netns(name); rc < 0) return rc;
  bool unshared = false;
  if (std::int32_t rc = private_view(name, unshared); rc < 0) {
    // Back into the saved namespaces; a private mount namespace goes away.
    restore_saved_ns(net.release(), CLONE_NEWNET);
    if (unshared) restore_saved_ns(mnt.release(), CLONE_NEWNS);
    return rc;
  }
  *net_out = net.release();
  *mnt_out = mnt.release();
  return 0;
}

extern "C" std::int32_t reset_netns_with_etc(std::int32_t net_fd, std::int32_t mnt_fd) noexcept {
  std::int32_t rc = restore_saved_ns(net_fd, CLONE_NEWNET);
  if (std::int32_t mnt_rc = restore_saved_ns(mnt_fd, CLONE_NEWNS); mnt_rc < 0) rc = mnt_rc;
  return rc;
}
