// The prerequisite check: every configured file must exist (and the chassis
// state file must begin with "compatible") before the target runs.  Each
// file's directory is watched with inotify so that the event loop learns of
// changes; a directory that does not exist yet cannot be watched and is tried
// again on the prerequisite timer.
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "files.h"
#include "messages.h"
#include "procband.h"
#include "quillet.h"
#include "tracked_text.h"
#include "watch_mask.h"

namespace {

using procband::Text;

// Seconds between tries of a directory that does not exist yet.
constexpr int kRetrySeconds = 2;
// Bytes of a file read for its expected content.
constexpr std::size_t kContentReadSize = 1000;

static_assert(PROCBAND_MAX_WATCHES >= PROCBAND_SLOT_COUNT,
              "one watch per slot's directory must always fit");

// The inotify descriptor, opened on first use; ends the launcher on failure.
int inotify_fd() {
  pollfd& entry = procband_ctx.pollfd[PROCBAND_POLL_INOTIFY];
  if (entry.fd < 0) {
    const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) {
      PROCBAND_SAY(kInotifyInitFailed, std::strerror(errno));
      procband_stop_and_end();
    }
    entry = pollfd{fd, POLLIN, 0};
  }
  return entry.fd;
}

bool is_watched(const char* dir) {
  for (uint32_t i = 0; i < procband_ctx.watch_count; ++i) {
    if (std::strcmp(procband_ctx.watch[i].dir, dir) == 0) return true;
  }
  return false;
}

// Watches DIR unless it is watched already.  False when the directory does
// not exist (yet); any other failure ends the launcher.
bool watch_directory(const char* dir, procband_prereq& slot) {
  if (is_watched(dir)) return true;
  const int fd = inotify_fd();
  Text copy(__quillet_strdup(dir, QUILLET_TAG_PROCBAND_BYTE));
  if (!copy || procband_ctx.watch_count >= PROCBAND_MAX_WATCHES) {
    if (!copy) PROCBAND_SAY(kDupDir, dir);
    PROCBAND_SAY(kRegisterDirFailed);
    procband_stop_and_end();
  }
  const int wd = ::inotify_add_watch(fd, dir, procband::kWatchMask);
  if (wd < 0) {
    const int error = errno;
    PROCBAND_SAY(kAddWatchFailed, std::strerror(error), dir);
    if (error != ENOENT) {
      PROCBAND_SAY(kRegisterDirFailed);
      procband_stop_and_end();
    }
    slot.satisfied = 0;
    if (slot.retry <= 0) {
      slot.retry = kRetrySeconds;
      PROCBAND_SAY(kWatchDirMissing, dir);
    }
    return false;
  }
  procband_watch& watch = procband_ctx.watch[procband_ctx.watch_count++];
  watch.wd = wd;
  watch.dir = copy.take();
  return true;
}

// Whether the file begins with CONTENT: 1 yes, 0 no, -1 could not be read.
// Only a regular file is read: anything else (a FIFO, which would hold the
// launcher up until a writer came) is not ready yet, as a file that cannot
// be read.
int begins_with(const char* path, const char* content) {
  ownedfile::FileDescriptor fd(::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return -1;
  struct stat st;
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  char buf[kContentReadSize];
  const ssize_t n = ::read(fd.get(), buf, sizeof buf);
  if (n < 0) return -1;
  const std::size_t want = std::strlen(content);
  return static_cast<std::size_t>(n) >= want && std::memcmp(buf, content, want) == 0 ? 1 : 0;
}

// Checks one slot: true when it is met.
bool check_slot(procband_prereq& slot) {
  Text split(__quillet_strdup(slot.path, QUILLET_TAG_PROCBAND_BYTE));
  const char* dir = nullptr;
  const char* file = nullptr;
  if (!split || procband_split_path(split.get(), &dir, &file) != 0) {
    PROCBAND_SAY(kNoDirAndFile, slot.path);
    procband_stop_and_end();
  }
  // The watch comes before the look at the file, so that a file created in
  // between raises an event.
  if (!watch_directory(dir, slot)) return false;
  if (slot.retry > 0) slot.retry = -1;

  struct stat st;
  if (::stat(slot.path, &st) != 0) {
    slot.satisfied = 0;
    return false;
  }
  if (!slot.content) {
    slot.satisfied = 1;
    return true;
  }
  const int matches = begins_with(slot.path, slot.content);
  if (matches < 0) return false;  // satisfied stays as it was
  slot.satisfied = matches == 1 ? 1 : 0;
  return matches == 1;
}

}  // namespace

extern "C" int procband_check_prerequisites(int recheck) noexcept {
  for (procband_prereq& slot : procband_ctx.prereq) {
    if (!slot.enabled) continue;
    // A slot given up on at its deadline (deadline 0) is never checked again.
    if (slot.satisfied && !(recheck && slot.deadline != 0)) continue;
    if (!check_slot(slot)) return 0;
  }
  return 1;
}
