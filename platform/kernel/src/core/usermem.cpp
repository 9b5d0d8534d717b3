// User memory: the test process's own memory, except the first page, pages
// that are unmapped or whose protection refuses the access (a PROT_NONE page,
// a read-only page written to), and the ranges a test marks as unmapped,
// where user copies fault.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>

#include "core.h"
#include "uk_harness.h"

namespace {
constexpr uintptr_t kPage = 4096;

std::mutex g_mu;
std::map<uintptr_t, uintptr_t> g_poisoned;  // start -> end

// A pipe through which the kernel itself tries each page: write() from an
// unreadable byte and read() into an unwritable one fail with EFAULT instead
// of raising a signal in the test process.
class Prober {
 public:
  Prober() {
    if (pipe2(fd_, O_CLOEXEC | O_NONBLOCK) != 0) uk_fatal("user memory prober: pipe: %d", errno);
  }
  ~Prober() {
    close(fd_[0]);
    close(fd_[1]);
  }
  Prober(const Prober&) = delete;
  Prober& operator=(const Prober&) = delete;

  bool readable(const unsigned char* p) {
    if (write(fd_[1], p, 1) != 1) return false;
    drain();
    return true;
  }
  // Writes the byte's own value back, so a writable page keeps its contents.
  bool writable(unsigned char* p) {
    if (!readable(p)) return false;
    const unsigned char keep = *p;
    if (write(fd_[1], &keep, 1) != 1) return false;
    const bool ok = read(fd_[0], p, 1) == 1;
    drain();
    return ok;
  }

 private:
  void drain() {
    unsigned char b;
    while (read(fd_[0], &b, 1) == 1) {
    }
  }
  int fd_[2];
};

// Bytes from a that lie in pages allowing the access (the first page that
// refuses it faults).
uk_size_t access_prefix(uintptr_t a, uk_size_t n, bool writing) {
  static Prober prober;  // used under g_mu
  for (uintptr_t at = a; at < a + n; at = (at & ~(kPage - 1)) + kPage) {
    auto* byte = reinterpret_cast<unsigned char*>(at);
    if (!(writing ? prober.writable(byte) : prober.readable(byte))) return at - a;
  }
  return n;
}

}  // namespace

extern "C" {

uk_size_t uk_user_accessible(const void* p, uk_size_t n, int writing) {
  const auto a = reinterpret_cast<uintptr_t>(p);
  if (a < kPage || n == 0) return 0;
  std::lock_guard lk(g_mu);
  uk_size_t ok = access_prefix(a, n, writing != 0);
  for (const auto& [s, e] : g_poisoned) {
    if (s < a + n && e > a) ok = std::min<uk_size_t>(ok, s > a ? s - a : 0);
  }
  return ok;
}

void uk_user_poison(const void* p, size_t n) noexcept {
  const auto a = reinterpret_cast<uintptr_t>(p);
  std::lock_guard lk(g_mu);
  g_poisoned[a] = a + n;
}

void uk_user_unpoison_all(void) noexcept {
  std::lock_guard lk(g_mu);
  g_poisoned.clear();
}

// Harness entries served by the kernel-API layer, entered from process context.
void uk_panic(const char* msg) noexcept { ukk_panic(msg); }

void uk_reboot(unsigned long code) noexcept {
  ukk_reboot(code);
  uk::check_balanced("reboot notifiers", 0, 0);
}

int uk_mtd_count(void) noexcept { return ukk_mtd_count(); }

int uk_mtd_info(int index, char* name, size_t name_size, uint64_t* size, uint32_t* erasesize) noexcept {
  unsigned long long s = 0;
  unsigned int e = 0;
  const int r = ukk_mtd_info(index, name, name_size, &s, &e);
  if (size) *size = s;
  if (erasesize) *erasesize = e;
  return r;
}

int uk_mtd_read(int index, uint64_t from, size_t len, size_t* retlen, void* buf) noexcept {
  return ukk_mtd_read(index, from, len, retlen, static_cast<unsigned char*>(buf));
}

int uk_mtd_write(int index, uint64_t to, size_t len, size_t* retlen, const void* buf) noexcept {
  return ukk_mtd_write(index, to, len, retlen, static_cast<const unsigned char*>(buf));
}

int uk_mtd_erase(int index, uint64_t addr, uint64_t len, uint64_t* fail_addr) noexcept {
  unsigned long long f = 0;
  const int r = ukk_mtd_erase(index, addr, len, &f);
  if (fail_addr) *fail_addr = f;
  return r;
}

long uk_mtdchar_write(int index, uint64_t pos, const void* buf, size_t len, unsigned int max_calls) noexcept {
  return ukk_mtdchar_write(index, pos, static_cast<const unsigned char*>(buf), len, max_calls);
}

}  // extern "C"
