// Release of hashed pages behind the digest, limited to memory the kernel can
// page in again from a file.
#include "page_release.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <string_view>

#include "common/trace.h"
#include "vouch.h"

namespace vouch {

namespace {

// Decides whether a hashed image may have its finished pages dropped, and drops them step by step.
// The PageRelease constructor asks in_private_readonly_file_mapping once, which scans the
// process's mappings with parse_mapping, and keeps the answer in enabled_. after_step is then
// called with growing positions and moves mark_ along. A failed open or no matching line leaves
// the release off.
constexpr std::uint64_t kReleaseStep = 1048576;

// One line of /proc/self/maps: "start-end perms offset dev inode path".
struct Mapping {
  std::uintptr_t start = 0, end = 0;
  std::string_view perms;
  unsigned long inode = 0;
};

// Runs of spaces count as one separator. The field is a view into the line, valid only while that
// buffer is unchanged.
bool next_field(std::string_view& line, std::string_view& field) {
  const auto begin = line.find_first_not_of(' ');
  if (begin == std::string_view::npos) return false;
  line.remove_prefix(begin);
  const auto end = line.find(' ');
  field = line.substr(0, end);
  line.remove_prefix(end == std::string_view::npos ? line.size() : end);
  return true;
}

template <class T>
bool parse_number(std::string_view text, T& value, int base) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  // from_chars stops at the first foreign character, so the end is compared too: "7fzz" in base 16
  // is refused.
  return ec == std::errc() && end == text.data() + text.size();
}

bool parse_mapping(std::string_view line, Mapping& m) {
  std::string_view range, offset, device, inode;
  if (!next_field(line, range) || !next_field(line, m.perms) || !next_field(line, offset) ||
      !next_field(line, device) || !next_field(line, inode))
    return false;
  const auto dash = range.find('-');
  return dash != std::string_view::npos && parse_number(range.substr(0, dash), m.start, 16) &&
         parse_number(range.substr(dash + 1), m.end, 16) && m.perms.size() == 4 &&
         parse_number(inode, m.inode, 10);
}

// Indexing is in range because parse_mapping insists on four characters. "r--p" and "r-xp" pass,
// "rw-p" and "r--s" do not; inode 0 means no file lies behind the mapping.
bool private_readonly_file(const Mapping& m) {
  return m.perms[0] == 'r' && m.perms[1] != 'w' && m.perms[3] == 'p' && m.inode != 0;
}

}  // namespace

bool in_private_readonly_file_mapping(const void* begin, std::uint64_t size) {
  const auto first = reinterpret_cast<std::uintptr_t>(begin);
  if (size > UINTPTR_MAX - first) return false;
  const std::uintptr_t last = first + size;
  const int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // The fields needed lie at the start of a line; the rest of a long line
  // (its path) is passed over.
  char chunk[4096];
  char line[256];
  std::size_t used = 0;
  bool found = false, done = false;
  while (!done) {
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (ssize_t i = 0; i < n && !done; ++i) {
      if (chunk[i] != '\n') {
        // A line may straddle two chunks, so the count in used survives from one read to the next.
        if (used < sizeof line) line[used++] = chunk[i];
        continue;
      }
      Mapping m;
      // Mappings do not overlap, so the one holding the first byte settles the answer; an image
      // running on into a neighbouring mapping is refused.
      if (parse_mapping(std::string_view(line, used), m) && m.start <= first && first < m.end) {
        found = last <= m.end && private_readonly_file(m);
        done = true;
      }
      used = 0;
    }
  }
  close(fd);
  return found;
}

// The members depend on each other in declaration order. With 4096-byte pages, an image 16 bytes
// into a page gets mark 4080, and an aligned one gets 4096, so its first page is never dropped.
PageRelease::PageRelease(const unsigned char* image, std::uint64_t size)
    : image_(image),
      page_size_(static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE))),
      mark_(page_size_ - reinterpret_cast<std::uintptr_t>(image) % page_size_),
      // An image that ends before the first release is not looked up.
      enabled_(size > mark_ + kReleaseStep && in_private_readonly_file_mapping(image, size)) {}

void PageRelease::after_step(std::uint64_t position) {
  // With an aligned image and mark 4096, position 1052672 does nothing, while 1052673 drops bytes
  // 4096 to 1052671 and moves the mark to 1052672.
  if (!enabled_ || position <= mark_ || position - mark_ <= kReleaseStep) return;
  const auto begin = reinterpret_cast<std::uintptr_t>(image_) + mark_;
  const auto end = (reinterpret_cast<std::uintptr_t>(image_) + position) / page_size_ * page_size_;
  // A failure is only traced and the mark still moves on, since the digest does not depend on the
  // release.
  if (end > begin && madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED) != 0) {
    char text[128];
    cs_debug_print(kDebugVerbose, "\nmadvise failed for addr %p error %s",
                   reinterpret_cast<void*>(begin), strerror_r(errno, text, sizeof text));
  }
  mark_ += kReleaseStep;
}

}  // namespace vouch
