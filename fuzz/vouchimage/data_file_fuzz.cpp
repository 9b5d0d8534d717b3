// A ZKV data file from the fuzzer, scanned and appended to as vouchimage
// does: input byte 0 is the name's length (the name follows), the rest is the
// file.  The whole records before the append stay as they were, a torn tail
// is cut off, and the name ends up recorded.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "measurement/measurement_records.h"

namespace {

char dir[] = "/tmp/zkvfuzz.XXXXXX";

std::string file_path() { return std::string(dir) + "/package_qiv_sums"; }

void remove_private_file() {
  unlink(file_path().c_str());
  rmdir(dir);
}

// A file of our own in a fresh directory, removed when the run ends.
std::string private_file() {
  if (!mkdtemp(dir)) std::abort();
  std::atexit(remove_private_file);
  return file_path();
}

std::string read_all(const std::string& path) {
  std::string out;
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return out;
  char buf[8192];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  close(fd);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = private_file();
  if (size < 1) return 0;
  size_t name_len = std::min<size_t>(data[0], size - 1);
  std::string name(reinterpret_cast<const char*>(data + 1), name_len);
  name.resize(strnlen(name.c_str(), name.size()));
  if (name.empty()) return 0;
  const std::string before(reinterpret_cast<const char*>(data + 1 + name_len), size - 1 - name_len);
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0600);
  if (fd < 0 || write(fd, before.data(), before.size()) != static_cast<ssize_t>(before.size())) std::abort();
  close(fd);

  uint8_t digest[64];
  std::memset(digest, 0xA5, sizeof digest);
  append_zkv_record(path.c_str(), name.c_str(), digest);

  const std::string after = read_all(path);
  const size_t whole = before.size() - before.size() % ZKV_RECORD_SIZE;
  if (after.size() % ZKV_RECORD_SIZE != 0 || after.compare(0, whole, before, 0, whole) != 0) std::abort();
  bool found = false;
  for (size_t at = 0; at < after.size() && !found; at += ZKV_RECORD_SIZE)
    found = after.compare(at, name.size(), name) == 0 && after[at + name.size()] == '\0';
  if (!found) std::abort();
  return 0;
}
