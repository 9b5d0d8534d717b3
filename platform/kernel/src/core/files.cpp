// The file table: nodes under /dev, /sys and /proc that the layer registers,
// and the descriptors a test opens on them.  Every call enters the kernel
// from a clean process context and must leave it clean.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "core.h"
#include "uk_harness.h"

namespace uk {
namespace {

// Two maps under one mutex hold the state: path to node, and descriptor number to the file object
// the ukk_ layer made. uk_open copies a node out, checks its kind and mode, has ukk_file_open
// create the object and stores it under a new number, which read, write, seek, ioctl, poll and
// close then look up. Calls into the ukk_ layer go through syscall_body with the mutex released,
// so driver code may add or remove nodes meanwhile. uk_read_file and uk_write_file are built from
// these same calls.
struct Node {
  int kind;
  void* obj;
  unsigned mode;
  // The module whose code address was given to uk_node_add, or empty for a null address. The
  // leftover check selects nodes by it.
  std::string module;
};

// Guards both maps and g_next_fd. It is not recursive, so it must not be held while calling into
// the ukk_ layer.
std::mutex g_mu;
std::map<std::string, Node> g_nodes;
std::map<int, void*> g_fds;
// Numbers only count up, so a closed descriptor is not handed out again and later use of it gets
// -EBADF.
int g_next_fd = 3;

constexpr int kEACCES = 13, kEBADF = 9, kENOENT = 2, kEISDIR = 21, kEEXIST = 17;

// Mode check as each filesystem does it: sysfs, sysctl and module
// parameters obey the mode even for root; /dev and /proc let root through.
bool permitted(const Node& n, int flags) {
  const int acc = flags & 3;
  const bool want_read = acc == 0 || acc == 2;
  const bool want_write = acc == 1 || acc == 2;
  const unsigned uid = context().uid;
  const bool strict = n.kind == UK_NODE_SYSFS || n.kind == UK_NODE_SYSCTL || n.kind == UK_NODE_PARAM;
  if (uid == 0 && !strict) return true;
  // Root needs any one of the three read or write bits, other users need the "other" bit. With
  // mode 0644, a write by uid 1000 tests 0644 & 0002 = 0 and is refused, while root tests 0644 &
  // 0222 = 0200 and passes. With mode 0444 even root fails, since 0444 & 0222 = 0.
  const unsigned r = uid == 0 ? 0444 : 0004;
  const unsigned w = uid == 0 ? 0222 : 0002;
  if (want_read && !(n.mode & r)) return false;
  if (want_write && !(n.mode & w)) return false;
  return true;
}

void* file_of(int fd) {
  std::lock_guard lk(g_mu);
  auto it = g_fds.find(fd);
  return it == g_fds.end() ? nullptr : it->second;
}

int add_fd(void* file) {
  std::lock_guard lk(g_mu);
  const int fd = g_next_fd++;
  g_fds[fd] = file;
  return fd;
}

// Runs one system call's kernel part and checks the context it leaves.
template <typename F>
auto syscall_body(const char* what, F&& f) {
  ThreadContext& c = context();
  if (c.preempt || c.irqs_off) uk_fatal("%s called from kernel context", what);
  auto r = f();
  // The entry check has proved both values zero, so anything else here was left behind by f.
  check_balanced(what, 0, 0);
  return r;
}

// Runs during static initialisation. The list it adds to is created on first use, so the order in
// which files are initialised does not matter.
const bool g_registered = [] {
  add_leftover_check([](const std::string& module, std::vector<std::string>& out) {
    std::lock_guard lk(g_mu);
    take_owned(g_nodes, module, out, [](const auto& n) { return "file " + n.first + " still registered"; });
  });
  return true;
}();

}  // namespace
}  // namespace uk

using namespace uk;

extern "C" {

int uk_node_add(const char* path, int kind, void* obj, unsigned int mode, const void* code) {
  // Looked up before g_mu is taken, because module_of takes the loader's own lock and the two
  // should not nest.
  std::string module = module_of(code);
  std::lock_guard lk(g_mu);
  // A duplicate path leaves the first node untouched.
  if (g_nodes.count(path)) return -kEEXIST;
  g_nodes[path] = {kind, obj, mode, std::move(module)};
  return 0;
}

// Descriptors already open on the path keep working, as g_fds holds the file object and not the
// node.
int uk_node_remove(const char* path) {
  std::lock_guard lk(g_mu);
  return g_nodes.erase(path) ? 0 : -kENOENT;
}

int uk_node_exists(const char* path) {
  std::lock_guard lk(g_mu);
  return g_nodes.count(path) != 0;
}

void uk_node_remove_dir_if_empty(const char* path) {
  const std::string dir = std::string(path) + "/";
  std::lock_guard lk(g_mu);
  // Paths are sorted, so the first key not below "dir/" is a child if there is one. The slash
  // keeps "/sys/ab" from counting as a child of "/sys/a".
  auto it = g_nodes.lower_bound(dir);
  if (it != g_nodes.end() && it->first.compare(0, dir.size(), dir) == 0) return;
  auto d = g_nodes.find(path);
  if (d != g_nodes.end() && d->second.kind == UK_NODE_DIR) g_nodes.erase(d);
}

void uk_node_remove_tree(const char* prefix) {
  const std::string p = prefix;
  std::lock_guard lk(g_mu);
  for (auto it = g_nodes.begin(); it != g_nodes.end();) {
    // The character after the prefix must end the path or be a slash: "/sys/module/foo" takes
    // "/sys/module/foo/parameters/x" along but spares "/sys/module/foobar".
    if (it->first.compare(0, p.size(), p) == 0 && (it->first.size() == p.size() || it->first[p.size()] == '/'))
      it = g_nodes.erase(it);
    else
      ++it;
  }
}

int uk_path_exists(const char* path) noexcept {
  const std::string p = path;
  std::lock_guard lk(g_mu);
  auto it = g_nodes.lower_bound(p);
  return it != g_nodes.end() && (it->first == p || it->first.compare(0, p.size() + 1, p + "/") == 0);
}

int uk_open(const char* path, int flags) noexcept {
  Node n;
  {
    std::lock_guard lk(g_mu);
    auto it = g_nodes.find(path);
    if (it == g_nodes.end()) return -kENOENT;
    // A copy, because the entry may be erased once the lock is dropped.
    n = it->second;
  }
  if (n.kind == UK_NODE_DIR) return -kEISDIR;
  if (!permitted(n, flags)) return -kEACCES;
  void* file = nullptr;
  const int err = syscall_body("open", [&] { return ukk_file_open(n.kind, n.obj, n.mode, flags, &file); });
  return err ? err : add_fd(file);
}

int uk_open_devt(unsigned int major, unsigned int minor, int flags) noexcept {
  void* file = nullptr;
  // The device number has the minor in the low 20 bits: major 10, minor 200 gives 10485960. No
  // node is looked up, so no mode check applies.
  const int err = syscall_body("open", [&] { return ukk_chrdev_open((major << 20) | minor, flags, &file); });
  return err ? err : add_fd(file);
}

int uk_close(int fd) noexcept {
  void* file;
  {
    std::lock_guard lk(g_mu);
    auto it = g_fds.find(fd);
    if (it == g_fds.end()) return -kEBADF;
    file = it->second;
    // Removed before the release runs, so the number is gone whatever ukk_file_release returns,
    // and a second close gets -EBADF.
    g_fds.erase(it);
  }
  return syscall_body("close", [&] { return ukk_file_release(file); });
}

long uk_read(int fd, void* buf, size_t n) noexcept {
  void* file = file_of(fd);
  if (!file) return -kEBADF;
  return syscall_body("read", [&] { return ukk_file_read(file, static_cast<char*>(buf), n); });
}

long uk_write(int fd, const void* buf, size_t n) noexcept {
  void* file = file_of(fd);
  if (!file) return -kEBADF;
  return syscall_body("write", [&] { return ukk_file_write(file, static_cast<const char*>(buf), n); });
}

long long uk_lseek(int fd, long long off, int whence) noexcept {
  void* file = file_of(fd);
  if (!file) return -kEBADF;
  return syscall_body("lseek", [&] { return ukk_file_llseek(file, off, whence); });
}

long uk_ioctl(int fd, unsigned int cmd, unsigned long arg) noexcept {
  void* file = file_of(fd);
  if (!file) return -kEBADF;
  // The last argument tells native calls (0) from compat calls (1).
  return syscall_body("ioctl", [&] { return ukk_file_ioctl(file, cmd, arg, 0); });
}

long uk_compat_ioctl(int fd, unsigned int cmd, unsigned long arg) noexcept {
  void* file = file_of(fd);
  if (!file) return -kEBADF;
  return syscall_body("compat ioctl", [&] { return ukk_file_ioctl(file, cmd, arg, 1); });
}

int uk_poll(int fd, unsigned int events, int timeout_ms) noexcept {
  void* file = file_of(fd);
  if (!file) return -kEBADF;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeout_ms, 0));
  const unsigned always = 0x0008 | 0x0010 | 0x0020;  // POLLERR, POLLHUP, POLLNVAL
  for (;;) {
    // Starts empty on each pass, since the driver registers its queues afresh every time it is
    // polled.
    uk_poll_wait w{};
    const unsigned mask = syscall_body("poll", [&] { return ukk_file_poll(file, &w); });
    if ((mask & (events | always)) || timeout_ms == 0) return static_cast<int>(mask & (events | always));
    // Sleep until a queue the driver registered is woken, or the time-out.
    for (;;) {
      if (std::chrono::steady_clock::now() >= deadline) return 0;
      bool woken = false;
      // Comparing counters with their recorded values also catches a wake that came before this
      // loop began.
      for (int i = 0; i < w.n; ++i)
        if (__atomic_load_n(w.seq[i], __ATOMIC_ACQUIRE) != w.old[i]) woken = true;
      // A wake does not prove that the wanted events are ready, so the driver is asked again.
      if (woken) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
}

long uk_read_file(const char* path, char* buf, size_t size) noexcept {
  const int fd = uk_open(path, UK_O_RDONLY);
  if (fd < 0) return fd;
  size_t total = 0;
  long ret = 0;
  // One byte is kept for the terminator. With size 8, reads of 5 and 2 bytes reach 7 and stop, and
  // buf[7] becomes the NUL. A size of 0 reads nothing and leaves buf alone.
  while (size && total < size - 1) {
    ret = uk_read(fd, buf + total, size - 1 - total);
    if (ret <= 0) break;
    total += static_cast<size_t>(ret);
  }
  uk_close(fd);
  if (size) buf[total] = '\0';
  // An error after some data wins over the count, though the bytes read so far stay in buf,
  // terminated.
  return ret < 0 ? ret : static_cast<long>(total);
}

long uk_write_file(const char* path, const char* text) noexcept {
  const int fd = uk_open(path, UK_O_WRONLY);
  if (fd < 0) return fd;
  // A single write, so the handler gets the whole text at once; a short count is returned as it
  // is.
  const long ret = uk_write(fd, text, std::strlen(text));
  uk_close(fd);
  return ret;
}

}  // extern "C"
