// Start-up reload of the measurements already in the ZKV data file, so that
// packages verified while the daemon was not running are handed out too.
#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "measurement/measurement_records.h"
#include "ownedfile/owned_file.h"
#include "tallyd.h"

namespace tallyd {
namespace {

constexpr char kOsRelease[] = "/etc/os-release";
constexpr size_t kRecordsPerRead = 64;

bool exists(const char* path, bool follow) {
  struct stat st;
  return (follow ? stat(path, &st) : lstat(path, &st)) == 0;
}

// Queues one record; false when the preload must stop.
bool queue_record(MessageQueue& queue, const uint8_t* record) {
  // The name field need not end in a NUL: print at most its 256 bytes.
  syslog(LOG_INFO, "Package name %.*s",
         static_cast<int>(strnlen(reinterpret_cast<const char*>(record), ZKV_NAME_FIELD)),
         reinterpret_cast<const char*>(record));
  struct tally_msg* msg = new_message();
  if (!msg) {
    syslog(LOG_ERR, "Out of memory.");
    return false;
  }
  msg->command = TALLY_MSG_EXTEND;
  std::memcpy(msg->digest, record + ZKV_NAME_FIELD, TALLY_DIGEST_LEN);
  if (!queue.push(msg)) {
    syslog(LOG_ERR, "Out of memory. Add msg dropped.\n");
    free_message(msg);
  }
  return true;
}

// Reads whole records until the end of the file; a short piece at the end is
// ignored.
void read_records(int fd, MessageQueue& queue) {
  std::vector<uint8_t> block(kRecordsPerRead * ZKV_RECORD_SIZE);
  size_t have = 0;
  for (;;) {
    ssize_t n = read(fd, block.data() + have, block.size() - have);
    if (n < 0) {
      // Nothing installs a handler that could interrupt this read before the
      // loop starts; an interruption ends the preload as end of file would.
      if (errno != EINTR)
        syslog(LOG_ERR, "ERROR: Reading ZKV data file - %s zkv data collection aborted.\n",
               strerror(errno));
      return;
    }
    if (n == 0) return;
    have += static_cast<size_t>(n);
    size_t whole = have - have % ZKV_RECORD_SIZE;
    for (size_t off = 0; off < whole; off += ZKV_RECORD_SIZE)
      if (!queue_record(queue, block.data() + off)) return;
    std::memmove(block.data(), block.data() + whole, have - whole);
    have -= whole;
  }
}

}  // namespace

void preload(MessageQueue& queue) {
  if (!exists(ZKV_DATA_FILE, false) || !exists(kOsRelease, true)) return;
  syslog(LOG_INFO, "Start loading package qiv.");
  // The file sits under a fixed name in /tmp: a symlink or a file another
  // user could have written would feed forged digests to the queue, and a
  // FIFO would hold the start up.  O_NONBLOCK changes nothing for the
  // regular file that passes the check.
  int fd = open(ZKV_DATA_FILE, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  int err = fd < 0 ? errno : ownedfile::check_owned_file(fd, true);
  if (err) {
    syslog(LOG_ERR, "ERROR: Can not open zkv data file - %s, zkv data collection aborted.\n",
           strerror(err));
    if (fd >= 0) close(fd);
    return;
  }
  read_records(fd, queue);
  close(fd);
  syslog(LOG_INFO, "Finish loading package qiv.");
}

}  // namespace tallyd
