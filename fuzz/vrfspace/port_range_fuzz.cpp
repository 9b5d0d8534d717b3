// The local port range a new namespace gets: "/var/ip_local_port_range" of
// any content (or none), read as two decimal numbers ("%d %d"), else 55000
// and 65535.  A model of those two conversions (blanks skipped before each
// number and between them, a sign, at least one digit) gives the range; a
// number beyond int, whose value the C library chooses, is only run.  The
// target covers /var with a tmpfs of its own.
//
// Input: a flags byte (bit 0: no file), then the file's content.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "check.h"
#include "internal.h"
#include "private_mounts.h"
#include "scanf_number.h"

namespace {

constexpr char kFile[] = "/var/ip_local_port_range";

struct Range {
  int low = 55000, high = 65535;
  bool beyond_int = false;  // a number the C library may read as it likes
};

Range model(const std::optional<std::string>& file) {
  Range r;
  if (!file) return r;
  size_t at = 0;
  const auto low = fuzzsupport::scanf_number(*file, at, r.beyond_int);
  if (!low) return r;
  // The blank of "%d %d" skips blanks, as "%d" does before its number.
  const auto high = fuzzsupport::scanf_number(*file, at, r.beyond_int);
  if (!high) return r;
  return {*low, *high, r.beyond_int};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  if (!fuzzsupport::cover_with_tmpfs(*argc, *argv, {"/var"})) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::optional<std::string> file;
  unlink(kFile);
  if (!(data[0] & 1)) {
    file = std::string(reinterpret_cast<const char*>(data + 1), size - 1);
    const int fd = open(kFile, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || write(fd, file->data(), file->size()) != ssize_t(file->size())) std::abort();
    close(fd);
  }
  int low = 0, high = 0;
  vrfspace::read_port_range(low, high);
  const Range expected = model(file);
  if (!expected.beyond_int)
    FUZZ_CHECK(low == expected.low && high == expected.high, "range %d %d, expected %d %d", low,
               high, expected.low, expected.high);
  return 0;
}
