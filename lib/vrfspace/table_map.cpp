// Mapping the VRF shared table "/vrf_shm" into the process.
//
// Set-up and first use never overlap: the creator makes the object with mode
// 0 and holds an exclusive flock on it until the size and the mutex are in
// place and gives the object mode 0600 last.  An opener takes a shared flock
// (waiting a bounded time for a creator at work) and trusts only what the
// library makes: owned by root, mode 0600, the table's size and a mutex that
// was set up (a robust, process-shared mutex is never all zero bytes, as an
// object made by anyone else and never set up is).  An object that stays at
// mode 0 with no creator holding it was left by a creator that died
// part-way; the opener finishes the set-up itself, and a creator that finds
// the set-up finished when it gets its lock uses the table as it is.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "fd.h"
#include "report.h"
#include "table.h"

namespace vrfspace {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr const char kShmName[] = VRF_SHM_OBJECT;
constexpr std::size_t kSize = sizeof(vrf_shm_table);
constexpr mode_t kReadyMode = 0600;
// A creator holds its lock for microseconds; these bound a hung or dead one.
constexpr auto kLockWait = 5s;
constexpr auto kReadyWait = 500ms;
constexpr auto kPollStep = 2ms;

// This process's mapping: null until mapped, then never changed.
std::atomic<vrf_shm_table*> vrf_shm{nullptr};
std::mutex g_map_mutex;  // serialises the mapping step between threads

std::int32_t fail(const char* fmt, int e) noexcept {
  report(fmt, err_text(e));
  return -e;
}

std::int32_t map_object(int fd, vrf_shm_table*& out) noexcept {
  void* p = mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (p == MAP_FAILED) return fail("vrf shared memory mmap failed: %s\n", errno);
  out = static_cast<vrf_shm_table*>(p);
  return 0;
}

// Gives a new object (held under LOCK_EX, unused so far) its size and mutex,
// then marks it ready.
std::int32_t set_up(int fd, vrf_shm_table*& out) noexcept {
  if (ftruncate(fd, kSize) != 0) return fail("shared memory ftruncate failed: %s\n", errno);
  vrf_shm_table* table = nullptr;
  if (std::int32_t rc = map_object(fd, table); rc < 0) return rc;
  pthread_mutexattr_t attr;
  int rc = pthread_mutexattr_init(&attr);
  if (rc == 0) rc = pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
  if (rc == 0) rc = pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
  // A table operation called from a walk callback fails instead of hanging.
  if (rc == 0) rc = pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_ERRORCHECK);
  if (rc == 0) rc = pthread_mutex_init(&table->mutex, &attr);
  pthread_mutexattr_destroy(&attr);
  if (rc == 0 && fchmod(fd, kReadyMode) != 0) rc = errno;
  if (rc != 0) {
    munmap(table, kSize);
    return fail("vrf shared memory set-up failed: %s\n", rc);
  }
  out = table;
  return 0;
}

// Maps a finished object (ST is its status) when it is what the library
// makes; anything else is refused.
std::int32_t map_trusted(int fd, const struct stat& st, vrf_shm_table*& out) noexcept {
  if (st.st_uid != 0 || (st.st_mode & 07777) != kReadyMode)
    return fail("vrf shared memory failed: %s\n", EPERM);
  if (st.st_size != static_cast<off_t>(kSize)) return fail("vrf shared memory failed: %s\n", EINVAL);
  vrf_shm_table* table = nullptr;
  if (std::int32_t rc = map_object(fd, table); rc < 0) return rc;
  static constexpr unsigned char kNeverSetUp[sizeof table->mutex] = {};
  if (std::memcmp(&table->mutex, kNeverSetUp, sizeof table->mutex) == 0) {
    munmap(table, kSize);
    return fail("vrf shared memory failed: %s\n", EINVAL);
  }
  out = table;
  return 0;
}

std::int32_t open_existing(int fd, vrf_shm_table*& out) noexcept {
  const auto start = Clock::now();
  for (;;) {
    const auto waited = Clock::now() - start;
    if (waited > kLockWait) return fail("vrf shared memory failed: %s\n", ETIMEDOUT);
    if (flock(fd, LOCK_SH | LOCK_NB) != 0) {
      if (errno != EWOULDBLOCK) return fail("vrf shared memory failed: %s\n", errno);
      std::this_thread::sleep_for(kPollStep);
      continue;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) return fail("vrf shared memory failed: %s\n", errno);
    if (st.st_uid != 0) return fail("vrf shared memory failed: %s\n", EPERM);
    if ((st.st_mode & 07777) != 0) return map_trusted(fd, st, out);
    // Not ready: its creator is between creation and its lock, or died.
    flock(fd, LOCK_UN);
    if (waited < kReadyWait) {
      std::this_thread::sleep_for(kPollStep);
      continue;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) continue;
    if (fstat(fd, &st) != 0) return fail("vrf shared memory failed: %s\n", errno);
    if ((st.st_mode & 07777) == 0) return set_up(fd, out);
    flock(fd, LOCK_UN);
  }
}

// The creator's step once it holds the set-up lock: an opener that found the
// object unready for too long may have finished the set-up and be using the
// table already, and then it is only mapped.
std::int32_t create_object(int fd, vrf_shm_table*& out) noexcept {
  if (flock(fd, LOCK_EX) != 0) return fail("vrf shared memory failed: %s\n", errno);
  struct stat st;
  if (fstat(fd, &st) != 0) return fail("vrf shared memory failed: %s\n", errno);
  if ((st.st_mode & 07777) != 0) return map_trusted(fd, st, out);
  return set_up(fd, out);
}

}  // namespace

vrf_shm_table* mapped_table() noexcept { return vrf_shm.load(std::memory_order_acquire); }

std::int32_t vrf_shm_map(int oflags) noexcept {
  const bool create = (oflags & O_CREAT) != 0;
  if (mapped_table() != nullptr) return 0;
  std::lock_guard<std::mutex> hold(g_map_mutex);
  if (mapped_table() != nullptr) return 0;
  // Mode 0 until set-up is complete.
  Fd fd(shm_open(kShmName, oflags, 0));
  if (fd.get() < 0) return fail("vrf shared memory failed: %s\n", errno);
  vrf_shm_table* table = nullptr;
  const std::int32_t rc = create ? create_object(fd.get(), table) : open_existing(fd.get(), table);
  if (rc == 0) vrf_shm.store(table, std::memory_order_release);
  // The mapping keeps the open file, and with it the flock, alive: drop the
  // lock explicitly.
  flock(fd.get(), LOCK_UN);
  return rc;
}

}  // namespace vrfspace

using namespace vrfspace;

extern "C" vrf_shm_table* vrf_shm_create(void) noexcept {
  std::int32_t rc = vrf_shm_map(O_RDWR);
  if (rc == -ENOENT) {
    rc = vrf_shm_map(O_RDWR | O_CREAT | O_EXCL);
    // Another process created it between the two attempts: use theirs.
    if (rc == -EEXIST) rc = vrf_shm_map(O_RDWR);
  }
  return rc == 0 ? mapped_table() : nullptr;
}
