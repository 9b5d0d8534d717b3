// The exit history "<scoreboard_dir>/<sentinel>.exithistory": one line per
// recorded exit, "%lu\n" with the exit time in seconds since the Epoch,
// oldest first, cut back to the last hold_failures lines; and the hold-down
// check over it.
//
// Lines are read as fgets reads them into a 1,000-byte buffer: a line of more
// than 999 characters comes in pieces, and each piece counts as a line.
#include <fcntl.h>
#include <sys/time.h>
#include <unistd.h>

#include <array>
#include <span>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "files.h"
#include "messages.h"
#include "procband.h"

namespace {

using procband::PathBuffer;

// Lines the trimming can hold; a longer history ends the launcher.
constexpr int kMaxLines = 21;
using Line = std::array<char, 1000>;

void form_history_path(PathBuffer& path) {
  if (!procband::form_path(path, "%s/%s.exithistory", procband_ctx.scoreboard_dir,
                           procband_ctx.sentinel)) {
    PROCBAND_SAY(kHistoryPathTooLong);
    procband_stop_and_end();
  }
}

// A stream over PATH opened with FLAGS and close-on-exec (created 0644).
procband::Stream open_stream(const char* path, int flags, const char* mode) {
  const int fd = ::open(path, flags | O_CLOEXEC, 0644);
  if (fd < 0) return procband::Stream();
  FILE* f = ::fdopen(fd, mode);
  if (!f) {
    const int saved = errno;
    ::close(fd);
    errno = saved;
  }
  return procband::Stream(f);
}

// Writes the last KEEP of the COUNT lines to a file beside PATH and renames it
// over PATH, so that a reader, or a launcher killed half way, never finds a
// history shorter than it was.  On failure the history stays as it was.
void replace_with_tail(const char* path, std::span<const Line> lines, int keep) {
  const int count = static_cast<int>(lines.size());
  PathBuffer temp;
  if (!procband::form_path(temp, "%s.tmp", path)) {
    PROCBAND_SAY(kHistoryReopenFailed, std::strerror(ENAMETOOLONG), path);
    return;
  }
  ownedfile::FileDescriptor out = procband::create_truncated(temp.data(), O_WRONLY);
  if (!out) {
    PROCBAND_SAY(kHistoryReopenFailed, std::strerror(errno), path);
    return;
  }
  for (int i = count - keep; i < count; ++i) {
    const char* line = lines[i].data();
    if (!procband::write_whole(out.get(), line, std::strlen(line))) {
      const int saved = errno;
      std::string_view shown(line);
      if (!shown.empty() && shown.back() == '\n') shown.remove_suffix(1);
      PROCBAND_SAY(kHistoryWriteFailed, std::strerror(saved), std::string(shown).c_str(), path);
      out.reset();
      ::unlink(temp.data());
      return;
    }
  }
  if (!out.close() || ::rename(temp.data(), path) != 0) {
    PROCBAND_SAY(kHistoryReopenFailed, std::strerror(errno), path);
    ::unlink(temp.data());
  }
}

}  // namespace

extern "C" void procband_exit_history_append(unsigned long seconds) noexcept {
  const int64_t hold = procband_ctx.hold_failures;
  PathBuffer path;
  form_history_path(path);

  int64_t before = 0;
  {
    procband::Stream history = open_stream(path.data(), O_RDWR | O_APPEND | O_CREAT, "a+");
    if (!history) {
      PROCBAND_SAY(kHistoryOpenFailed, std::strerror(errno), path.data());
      return;
    }
    Line piece;
    while (std::fgets(piece.data(), piece.size(), history.get())) ++before;
    std::fprintf(history.get(), "%lu\n", seconds);
  }
  // Signed: with hold_failures 0 every append trims the history to nothing.
  if (before < hold - 1) return;

  std::array<Line, kMaxLines> lines;
  int count = 0;
  {
    procband::Stream history = open_stream(path.data(), O_RDONLY, "r");
    if (!history) {
      PROCBAND_SAY(kHistoryReopenFailed, std::strerror(errno), path.data());
      return;
    }
    Line extra;
    while (count < kMaxLines && std::fgets(lines[count].data(), lines[count].size(), history.get())) {
      ++count;
    }
    if (count == kMaxLines && std::fgets(extra.data(), extra.size(), history.get())) {
      PROCBAND_SAY(kHistoryTooLong, path.data(), kMaxLines);
      procband_stop_and_end();
    }
  }
  if (count <= hold) return;
  replace_with_tail(path.data(), std::span<const Line>(lines.data(), static_cast<std::size_t>(count)),
                    static_cast<int>(hold));
}

extern "C" int procband_holddown_check(void) noexcept {
  const procband_context& ctx = procband_ctx;
  if (ctx.hold_failures < 2) return 1;
  struct timeval now;
  if (::gettimeofday(&now, nullptr) != 0) {
    PROCBAND_SAY(kTimeOfDayFailed, std::strerror(errno));
    return 1;
  }
  PathBuffer path;
  form_history_path(path);
  procband::Stream history = open_stream(path.data(), O_RDONLY, "r");
  if (!history) {
    PROCBAND_SAY(kHistoryOpenFailed, std::strerror(errno), path.data());
    return 1;
  }
  Line last{};
  Line piece;
  uint64_t count = 0;
  while (std::fgets(piece.data(), piece.size(), history.get())) {
    ++count;
    last = piece;
  }
  if (count < ctx.hold_failures) return 0;
  const auto exited = static_cast<unsigned long>(std::strtoul(last.data(), nullptr, 10));
  const auto elapsed = static_cast<uint32_t>(static_cast<unsigned long>(now.tv_sec) - exited);
  if (ctx.hold_interval <= elapsed) return 0;
  PROCBAND_SAY(kHolddownExceeded);
  return 1;
}
