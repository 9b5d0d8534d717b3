// The launcher's exit history "<scoreboard>/<sentinel>.exithistory": the
// hold-down check over any content, an append that cuts the history back to
// its last hold_failures lines, and the check again.  A model of the file's
// lines (as read in pieces of up to 999 characters) gives the file after the
// append, each check's answer and the line a history of more than 21 lines
// ends the launcher with (that run happens in a child process).
//
// Input: hold_failures (1 byte), hold_interval (4 bytes, little-endian), the
// seconds appended (8 bytes), flags (1 byte: bit 0, the file exists), then
// the file's content.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "check.h"
#include "child_run.h"
#include "procband.h"
#include "quillet.h"
#include "read_all.h"

namespace {

constexpr size_t kHeader = 14;
constexpr size_t kPieceMax = 999;  // fgets into a 1,000-byte buffer
constexpr size_t kMaxLines = 21;

// The file's lines as the launcher reads them.
std::vector<std::string> pieces_of(const std::string& content) {
  std::vector<std::string> pieces;
  for (size_t at = 0; at < content.size();) {
    size_t end = at;
    while (end < content.size() && end - at < kPieceMax && content[end] != '\n') ++end;
    if (end < content.size() && content[end] == '\n' && end - at < kPieceMax) ++end;
    pieces.push_back(content.substr(at, end - at));
    at = end;
  }
  return pieces;
}

// What the hold-down check answers for CONTENT (absent: no file) at NOW, and
// whether it writes the threshold line.
struct Holddown {
  int result;
  bool line;
};

Holddown holddown(const std::optional<std::string>& content, uint32_t hold_failures,
                  uint32_t hold_interval, unsigned long now) {
  if (hold_failures < 2) return {1, false};
  if (!content) return {1, false};
  const auto pieces = pieces_of(*content);
  if (pieces.size() < hold_failures) return {0, false};
  const unsigned long exited = std::strtoul(pieces.back().c_str(), nullptr, 10);
  const auto elapsed = static_cast<uint32_t>(now - exited);
  if (hold_interval <= elapsed) return {0, false};
  return {1, true};
}

struct Appended {
  std::string content;
  bool ends = false;
};

Appended append(const std::optional<std::string>& content, uint32_t hold_failures,
                unsigned long seconds) {
  Appended a;
  const std::string before = content.value_or("");
  a.content = before + std::to_string(seconds) + "\n";
  if (static_cast<int64_t>(pieces_of(before).size()) < int64_t{hold_failures} - 1) return a;
  const auto pieces = pieces_of(a.content);
  if (pieces.size() > kMaxLines) {
    a.ends = true;
    return a;
  }
  if (pieces.size() <= hold_failures) return a;
  // The kept lines are written back as text: each up to its first NUL.
  std::string kept;
  for (size_t i = pieces.size() - hold_failures; i < pieces.size(); ++i) kept += pieces[i].c_str();
  a.content = kept;
  return a;
}

std::string g_dir;
std::string g_history;

void write_history(const std::string& content) {
  const int fd = open(g_history.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) std::abort();
  if (!content.empty() && write(fd, content.data(), content.size()) != ssize_t(content.size()))
    std::abort();
  close(fd);
}

unsigned long now_seconds() {
  timeval tv;
  gettimeofday(&tv, nullptr);
  return static_cast<unsigned long>(tv.tv_sec);
}

// The launcher's stream, on a memory file.
class Output {
 public:
  Output() : fd_(memfd_create("procband-out", MFD_CLOEXEC)), stream_(fdopen(dup(fd_), "w")) {
    procband_ctx.stream = stream_;
  }
  ~Output() {
    procband_ctx.stream = nullptr;
    std::fclose(stream_);
    close(fd_);
  }
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;
  bool has_line(const std::string& text) {
    std::fflush(stream_);
    return fuzzsupport::read_all(fd_).find("PROCBAND:   ERR: " + text + "\n") != std::string::npos;
  }

 private:
  int fd_;
  FILE* stream_;
};

// The check, with the model's answer for the clock before and after it.
void check_holddown(const std::optional<std::string>& content) {
  const procband_context& ctx = procband_ctx;
  Output out;
  const unsigned long before = now_seconds();
  const int result = procband_holddown_check();
  const unsigned long after = now_seconds();
  const Holddown early = holddown(content, ctx.hold_failures, ctx.hold_interval, before);
  const Holddown late = holddown(content, ctx.hold_failures, ctx.hold_interval, after);
  if (early.result != late.result) return;  // the clock moved across the interval
  FUZZ_CHECK(result == early.result && out.has_line("Holddown threshold exceeded.") == early.line,
             "hold-down check %d, model %d", result, early.result);
}

void remove_dir() {
  unlink(g_history.c_str());
  rmdir(g_dir.c_str());
}

}  // namespace

// Forks happen for histories that end the launcher: a small quarantine keeps
// the process, and so each fork, small.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=4"; }

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char dir[] = "/dev/shm/procband-history-XXXXXX";
  if (!mkdtemp(dir)) std::abort();
  g_dir = dir;
  g_history = g_dir + "/h.exithistory";
  std::atexit(remove_dir);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kHeader) return 0;
  uint32_t interval;
  uint64_t seconds;
  std::memcpy(&interval, data + 1, 4);
  std::memcpy(&seconds, data + 5, 8);
  std::optional<std::string> content;
  unlink(g_history.c_str());
  if (data[13] & 1) {
    content = std::string(reinterpret_cast<const char*>(data + kHeader), size - kHeader);
    write_history(*content);
  }

  const size_t tracked_before = quillet_outstanding_total();
  procband_ctx = procband_context{};
  // The record's strings, as configure leaves them.
  procband_ctx.scoreboard_dir = __quillet_strdup(g_dir.c_str(), QUILLET_TAG_PROCBAND_BYTE);
  procband_ctx.sentinel = __quillet_strdup("h", QUILLET_TAG_PROCBAND_BYTE);
  procband_ctx.hold_failures = data[0];
  procband_ctx.hold_interval = interval;

  check_holddown(content);
  const Appended expected = append(content, data[0], seconds);
  if (expected.ends) {
    Output out;
    const int status =
        fuzzsupport::exit_status_in_child([&] { procband_exit_history_append(seconds); });
    FUZZ_CHECK(
        status == 1 && out.has_line("File [" + g_history + "] contains more than [21] lines."),
        "a history of more than 21 lines ended with %d", status);
  } else {
    {
      Output out;
      procband_exit_history_append(seconds);
    }
    const auto after = fuzzsupport::read_file(g_history);
    FUZZ_CHECK(after && *after == expected.content, "the history differs from the model's");
    check_holddown(after);
  }
  procband_cleanup();
  procband_ctx = procband_context{};
  FUZZ_CHECK(quillet_outstanding_total() == tracked_before, "tracked blocks left");
  return 0;
}
