// The ZKV data file: one 320-byte record per measured package, in the order
// they were measured.  One write lock covers the duplicate scan and the
// append, so two runs recording the same new package leave one record.
#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

#include "measurement/measurement_records.h"
#include "ownedfile/owned_file.h"
#include "safestr.h"

namespace {

constexpr size_t kRecordsPerRead = 200;

void log_abort(const char* format, int err) { syslog(LOG_ERR, format, strerror(err)); }

int lock_whole_file(int fd, short type) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  int rc;
  do {
    rc = fcntl(fd, F_SETLKW, &fl);
  } while (rc != 0 && errno == EINTR);
  return rc == 0 ? 0 : errno;
}

void unlock_and_close(int fd) {
  if (int err = lock_whole_file(fd, F_UNLCK))
    log_abort("ERROR: Can not unlock zkv data file - %s, zkv data collection aborted.\n", err);
  close(fd);
}

// True when the record's name field holds exactly NAME (LEN bytes).
bool same_name(const uint8_t* record, const char* name, size_t len) {
  return std::memcmp(record, name, len) == 0 && record[len] == '\0';
}

// Scans the whole records of [0, SIZE): 1 when NAME is there, 0 when not,
// -errno on a read error.
int find_record(int fd, off_t size, const char* name, size_t len) {
  std::vector<uint8_t> block(kRecordsPerRead * ZKV_RECORD_SIZE);
  for (off_t pos = 0; pos < size;) {
    size_t want = static_cast<size_t>(std::min<off_t>(size - pos, static_cast<off_t>(block.size())));
    ssize_t got = pread(fd, block.data(), want, pos);
    if (got < 0) {
      if (errno == EINTR) continue;
      return -errno;
    }
    if (got == 0) break;
    size_t whole = static_cast<size_t>(got) - static_cast<size_t>(got) % ZKV_RECORD_SIZE;
    for (size_t off = 0; off < whole; off += ZKV_RECORD_SIZE)
      if (same_name(block.data() + off, name, len)) return 1;
    if (whole == 0) break;
    pos += static_cast<off_t>(whole);
  }
  return 0;
}

// Writes all of BUF, continuing after a partial write; 0 or errno.
int write_all(int fd, const uint8_t* buf, size_t len) {
  while (len > 0) {
    ssize_t n = write(fd, buf, len);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? errno : EIO;
    buf += n;
    len -= static_cast<size_t>(n);
  }
  return 0;
}

}  // namespace

extern "C" void append_zkv_record(const char* path, const char* name,
                                  const uint8_t* digest) noexcept {
  if (!path || !name || !digest) {
    syslog(LOG_ERR, "ERROR: Invalid (NULL) package name, zkv collection aborted.\n");
    return;
  }
  // Only a regular file of ours with one name is scanned and appended to;
  // an object someone else left under the name gives way to a new file.
  const int fd = ownedfile::open_fixed_logged(path, O_RDWR | O_CREAT | O_APPEND, 0600);
  if (fd < 0) {
    const int error = errno;
    log_abort("ERROR: Can not open zkv data file - %s, zkv data collection aborted.\n", error);
    return;
  }
  int err = lock_whole_file(fd, F_WRLCK);
  if (err) {
    log_abort("ERROR: Can not write lock zkv data file - %s, zkv data collection aborted.\n", err);
    close(fd);
    return;
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    log_abort("ERROR: Reading ZKV data file - %s zkv data collection aborted.\n", errno);
    unlock_and_close(fd);
    return;
  }
  // A record torn by a crash or a full file system would shift every later
  // one: cut it off before anything is appended.
  off_t size = st.st_size;
  if (off_t tail = size % ZKV_RECORD_SIZE; tail != 0) {
    size -= tail;
    syslog(LOG_WARNING, "WARNING: Dropping %d bytes of a partial record at the end of zkv data file.\n",
           static_cast<int>(tail));
    if (ftruncate(fd, size) != 0) {
      log_abort("ERROR: Writing ZKV data file - %s zkv data collection aborted.\n", errno);
      unlock_and_close(fd);
      return;
    }
  }
  size_t len = strnlen(name, ZKV_NAME_FIELD - 1);
  int found = find_record(fd, size, name, len);
  if (found != 0) {
    if (found < 0)
      log_abort("ERROR: Reading ZKV data file - %s zkv data collection aborted.\n", -found);
    unlock_and_close(fd);
    return;
  }
  std::array<uint8_t, ZKV_RECORD_SIZE> record{};
  __strncpy_to_buf(ZKV_NAME_FIELD, reinterpret_cast<char*>(record.data()), name, len);
  std::memcpy(record.data() + ZKV_NAME_FIELD, digest, ZKV_RECORD_SIZE - ZKV_NAME_FIELD);
  if ((err = write_all(fd, record.data(), record.size()))) {
    log_abort("ERROR: Writing ZKV data file - %s zkv data collection aborted.\n", err);
    if (ftruncate(fd, size) != 0)
      log_abort("ERROR: Writing ZKV data file - %s zkv data collection aborted.\n", errno);
    unlock_and_close(fd);
    return;
  }
  unlock_and_close(fd);
  syslog(LOG_INFO, "INFO: Collected ZKV data for package %s.\n", name);
}
