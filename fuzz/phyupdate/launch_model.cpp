// The launcher's rules written out anew (see launch_model.h).
#include "launch_model.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

namespace launchmodel {

// A lone "/" keeps its slash and an empty path stays empty; "a//" becomes "a".
std::string trimmed(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

namespace {

// Compared with >=, so a path of 127 characters is the longest that passes, with room left for the
// closing NUL.
constexpr size_t kWorkPathSize = 128;
constexpr size_t kPathMax = 500;
constexpr size_t kMaxWords = 126;

// POSIX basename.
std::string base_name(const std::string& path) {
  // Trailing slashes go first, so "/a/b/" gives "b" and not an empty name.
  const std::string p = trimmed(path);
  if (p.empty()) return ".";
  if (p == "/") return "/";
  const size_t slash = p.rfind('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

// Decimal digits only, within 32 bits.
std::optional<uint32_t> count_of(const std::string& text) {
  // An empty text is no count, so an empty HOLD_FAILURES or HOLD_INTERVAL ends the launcher.
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(c - '0');
    // Tested at each digit: the value never exceeds 32 bits before the next multiplication, so the
    // 64-bit sum cannot wrap however long the text. "4294967295" passes, "4294967296" does not.
    if (value > UINT32_MAX) return std::nullopt;
  }
  return static_cast<uint32_t>(value);
}

// A decimal number as strtol reads it, held to the range of int.
int seconds_of(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  // At most one sign is taken: "+-5" stops at the '-' and reads as 0.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    // Holding the value at 2147483648 keeps a long digit string from overflowing and still serves
    // both signs: it is cut to INT_MAX when positive, and negated it is exactly INT_MIN.
    if (value > INT_MAX) value = static_cast<long long>(INT_MAX) + 1;
  }
  if (negative) value = -value;
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

bool is_c_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::vector<std::string> words_of(const std::string& text) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_c_space(text[i])) ++i;
    // Without this stop, trailing white space would add an empty word at the end.
    if (i == text.size()) break;
    size_t end = i;
    while (end < text.size() && !is_c_space(text[end])) ++end;
    words.push_back(text.substr(i, end - i));
    i = end;
  }
  return words;
}

}  // namespace

Input parse(const uint8_t* data, size_t size) {
  Input in;
  int f = 0;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0x1F) {
      // The separator that closes the last field ends the parse, so f stays a valid index and the
      // bytes after it are ignored.
      if (++f == kFieldCount) break;
      continue;
    }
    in.field[f].push_back(static_cast<char>(data[i]));
  }
  if (!in.field[kFlags].empty()) in.flags = static_cast<uint8_t>(in.field[kFlags][0]);
  return in;
}

std::string below_run_dir(const std::string& text) {
  std::string out;
  for (char c : text.substr(0, 200)) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '.' || c == '_' || c == '-' || c == '/';
    out.push_back(plain ? c : 'x');
  }
  // Only a whole component ".." is replaced, so that the path cannot climb out of the run
  // directory: "a/../b" becomes "a/xx/b", while "a..b" stays. The replacement has the same length,
  // which keeps end valid.
  for (size_t start = 0; start <= out.size();) {
    size_t end = out.find('/', start);
    if (end == std::string::npos) end = out.size();
    if (out.compare(start, end - start, "..") == 0) out.replace(start, 2, "xx");
    start = end + 1;
  }
  return out;
}

// POSIX dirname.
std::string dir_name(const std::string& path) {
  std::string p = trimmed(path);
  const size_t slash = p.rfind('/');
  if (slash == std::string::npos) return ".";
  // Cutting at the last slash may leave more of them: "/a//b" becomes "/a/", then "/a". For "/b"
  // nothing is left, which stands for the root.
  p.resize(slash);
  while (!p.empty() && p.back() == '/') p.pop_back();
  return p.empty() ? "/" : p;
}

// The launcher refuses a path whose file name is "." or "/".
bool splits(const std::string& path) {
  const std::string name = base_name(path);
  return !(name == "." || name == "/");
}

// The tests follow the launcher's order, since the first one that fails decides the line it ends
// with. The model calls stat on the input's files, so they must exist before it runs and stay
// unchanged until the launcher has run.
Expected model(const Input& in, const Paths& p, const std::map<std::string, std::string>& env) {
  Expected e;
  auto ends = [&](const std::string& line) {
    e.end_line = line;
    return e;
  };
  // Configuration.
  if (in.flags & kDebugger) {
    const std::string debugger = in.flags & kPlainDebugger ? p.plain_debugger : "/bin/sh";
    if (in.flags & kPlainDebugger)
      return ends("Specified debugger [" + debugger + "] is not an executable");
  }
  const std::string wait = in.value(kWaitTime);
  if (!wait.empty()) {
    const int seconds = seconds_of(wait);
    // A bad wait time does not end the run: "abc" reads as 0, gives the line with "abc:0" and
    // leaves no deadline.
    if (seconds < 1)
      e.wait_line =
          "Unexpected UCODE_IFDEV_WAIT_TIME env value " + wait + ":" + std::to_string(seconds);
    else
      e.wait_seconds = seconds;
  }
  const auto failures = count_of(in.value(kHoldFailures));
  const auto interval = count_of(in.value(kHoldInterval));
  if (!failures || !interval) return ends("Failed to initialization");
  e.hold_failures = *failures;
  e.hold_interval = *interval;
  const std::string sentinel = in.value(kSentinel);
  if (sentinel.empty()) return ends("Failed to get process sentinel");
  const std::string target = in.value(kTargetPath);
  if (target.empty()) return ends("Failed to get location of target process executable");
  if (!splits(target)) return ends("Failed to get file from path [" + target + "]");
  e.target_name = base_name(target);
  const std::string state_file =
      p.run + "/" + sentinel + "#" + std::to_string(getpid()) + "_procband_state";
  if (state_file.size() >= kPathMax) return ends("Failed to form ProcBand state file path");

  // Prerequisites: the chassis trigger, then the QEL trigger.
  e.prerequisites_met = 1;
  if (in.flags & kChassisTrigger) {
    const std::string content = in.field[kChassisContent].substr(0, 1000);
    // Only the start of the content counts: "compatible\n" meets the prerequisite, "compat" does
    // not.
    if (content.compare(0, 10, "compatible") != 0 || content.size() < 10) e.prerequisites_met = 0;
  }
  // The QEL trigger is looked at only once the chassis trigger is met. The launch below runs
  // either way, so a path that cannot be split then ends the launcher there.
  if (e.prerequisites_met && !p.qel.empty()) {
    if (!splits(p.qel)) return ends("Failed to get dir and file from [" + p.qel + "]");
    struct stat st;
    if (stat(dir_name(p.qel).c_str(), &st) != 0) {
      // A directory that does not exist merely leaves the prerequisite unmet; another error, such
      // as ENOTDIR, ends the launcher.
      if (errno != ENOENT) return ends("Failed to register directory for inotify");
      e.prerequisites_met = 0;
    } else {
      e.prerequisites_met = stat(p.qel.c_str(), &st) == 0;
    }
  }

  // Launch: the work directory.
  std::map<std::string, std::optional<std::string>> changed;
  // Unset means the program's own arguments are kept; set but empty means the entry gets the
  // program name alone.
  std::optional<std::vector<std::string>> words;
  if (!p.qel.empty()) {
    if (p.qel.size() >= kWorkPathSize) return ends("The path to TMV_QEL trigger is too long");
    if (!splits(p.qel)) return ends("Failed to get dir and file from [" + p.qel + "]");
    const std::string dir = dir_name(p.qel);
    // "/work/" adds 6 characters, so a directory of 122 or more ends here; one of 119 to 121
    // passes and ends at the env file test below.
    if (dir.size() + 6 >= kWorkPathSize) return ends("The path to TMV_QEL trigger is too long");
    const std::string base = dir + "/work/";
    if (base.size() >= kWorkPathSize - 3) return ends("The path to QEL's env file is too long");
    struct stat st;
    if (stat((base + "env").c_str(), &st) == 0) {
      const std::string& content = in.field[kEnvContent];
      for (size_t at = 0; at < content.size();) {
        size_t end = content.find('\n', at);
        end = end == std::string::npos ? content.size() : end + 1;
        std::string line = content.substr(at, end - at);
        at = end;
        while (!line.empty() && line.back() == '\n') line.pop_back();
        if (line.empty()) continue;
        // putenv sees the line up to its first NUL; without "=" it only
        // removes the variable.
        const std::string text(line.c_str());
        e.putenv_lines.push_back(text);
        // A variable without a name cannot be looked up.
        const size_t equals = text.find('=');
        // "A" removes A, "A=1=2" sets it to "1=2", and "=x" counts only as a line handed to
        // putenv. A later line for the same name replaces the earlier one.
        if (equals == std::string::npos)
          changed[text] = std::nullopt;
        else if (equals > 0)
          changed[text.substr(0, equals)] = text.substr(equals + 1);
      }
    }
    // "args_from_env" has 13 characters, so base may have at most 114.
    if (base.size() + 13 >= kWorkPathSize)
      return ends("The path to QEL's argument indication file is too long");
    if (stat((base + "args_from_env").c_str(), &st) == 0) {
      std::optional<std::string> arguments;
      if (auto it = env.find("PROCESS_ARGUMENTS"); it != env.end()) arguments = it->second;
      // The env file's lines are applied before the arguments are read, so they win over the
      // starting environment; a line that removes PROCESS_ARGUMENTS ends the launcher.
      if (auto it = changed.find("PROCESS_ARGUMENTS"); it != changed.end()) arguments = it->second;
      if (!arguments) return ends("PROCESS_ARGUMENTS env not set\n");
      words = words_of(*arguments);
      if (words->size() > kMaxWords) return ends("Too many arguments\n");
    }
  }
  if (words) {
    e.argv.push_back(kProgramArgs[0]);
    e.argv.insert(e.argv.end(), words->begin(), words->end());
  } else {
    e.argv = kProgramArgs;
  }
  e.environment = changed;
  // Set after the env file's changes, so the entry must find this variable gone even when a line
  // there sets it.
  e.environment["LAUNCHED_BY_GORVU"] = std::nullopt;
  return e;
}

}  // namespace launchmodel
