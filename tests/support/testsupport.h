// Helpers shared by the test programs.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace testsupport {

// Top of the source tree and of the build tree this test was built in.
std::string source_dir();
std::string binary_dir();
// The namespace runner script (tests/nsrun).
std::string nsrun_path();

struct RunResult {
  int status = -1;       // exit status, or 128 + signal number
  std::string out;       // standard output
  std::string err;       // standard error
};

struct RunOptions {
  std::map<std::string, std::string> env;  // added to (or replacing in) the environment
  std::vector<std::string> unset_env;      // removed from the environment
  std::string input;                       // standard input
  std::string cwd;                         // working directory ("" = unchanged)
};

// Runs argv[0] (searched in PATH) with the arguments and waits for it.
RunResult run(const std::vector<std::string>& argv, const RunOptions& opts = {});
// Runs a shell command line with /bin/sh -c.
RunResult sh(const std::string& command, const RunOptions& opts = {});

// The names a shared object defines in its dynamic symbol table
// (nm -D --defined-only), without version suffixes.
std::set<std::string> exported_symbols(const std::string& path);
// The names it needs from elsewhere (nm -D --undefined-only).
std::set<std::string> undefined_symbols(const std::string& path);
// The names of an export list file as target_export_list reads it: one a
// line, blank lines and lines starting with '#' left out.
std::set<std::string> export_list(const std::string& path);

bool is_root();
// True when the process runs inside tests/nsrun.
bool inside_nsrun();
// A fresh directory under $TMPDIR (or /tmp), removed by the caller.
std::string make_temp_dir(const std::string& stem = "t");
void remove_tree(const std::string& path);
std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& data);
// Number of open file descriptors of this process.
int count_open_fds();

// The entries of some directories at one moment.  remove_added() removes
// what was added to them since, and nothing that was there before: a test
// that works in a fixed directory cleans up only after itself.
class DirSnapshot {
 public:
  DirSnapshot() = default;
  explicit DirSnapshot(const std::vector<std::string>& dirs);
  void remove_added() const;

 private:
  std::map<std::string, std::set<std::string>> entries_;
};

// The parts (texts, strings and characters) joined into one string, built by
// appending.  Test code uses it where a literal would come first: g++ 12 at
// -O3 warns falsely (-Wrestrict) on a literal prefixed to a temporary string.
template <typename... Parts>
std::string cat(const Parts&... parts) {
  std::string s;
  ((s += parts), ...);
  return s;
}

}  // namespace testsupport

// Skips the current test unless it runs as root.
#define SKIP_UNLESS_ROOT()                                              \
  do {                                                                  \
    if (!::testsupport::is_root()) GTEST_SKIP() << "needs root";        \
  } while (0)

// Skips the current test unless it runs inside tests/nsrun (which needs root).
#define SKIP_UNLESS_NSRUN()                                                  \
  do {                                                                       \
    if (!::testsupport::inside_nsrun())                                      \
      GTEST_SKIP() << "needs root: runs inside a private mount namespace";   \
  } while (0)
