// The launcher's small pieces: its message lines, path splitting, reading
// its variables and the boot-time clock.
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "launcher_fixture.h"
#include "messages.h"
#include "quillet.h"

namespace procband_test {
namespace {

using BasicsTest = LauncherTest;

TEST_F(BasicsTest, MessagesAreWholeFlushedLinesOnlyOnceAStreamIsSet) {
  FILE* captured = procband_ctx.stream;
  procband_ctx.stream = nullptr;
  PROCBAND_SAY(kInitFailed);  // no stream: nothing, and no crash
  procband_ctx.stream = captured;
  EXPECT_EQ(output(), "");

  PROCBAND_SAY(kDeleteFailed, "/s/f", "Permission denied");
  // Flushed at once: the file holds the line before anyone flushes again.
  EXPECT_EQ(output(), "PROCBAND:   ERR: Failed to delete file [/s/f] with error [Permission denied]\n");

  // A text ending in its own newline leaves an empty line after it.
  const std::string before = output();
  procband::say("Read unknown child signal [%d]\n", 7);
  EXPECT_EQ(output().substr(before.size()), "PROCBAND:   ERR: Read unknown child signal [7]\n\n");
}

TEST_F(BasicsTest, SplitPathGivesDirnameAndBasenameInOneBuffer) {
  struct Case {
    const char* path;
    int result;
    const char* dir;
    const char* file;
  };
  const Case cases[] = {
      {"/a/b", 0, "/a", "b"},
      {"/a/b/", 0, "/a", "b"},
      {"b", 0, ".", "b"},
      {"/b", 0, "/", "b"},  // libgen's dirname would cut the file name here
      {"a//b//", 0, "a", "b"},
      {"/a/..", 0, "/a", ".."},
      {"/", -1, nullptr, nullptr},
      {".", -1, nullptr, nullptr},
      {"///", -1, nullptr, nullptr},
      {"", -1, nullptr, nullptr},
      {"/a/.", -1, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const std::string before = output();
    std::string buffer = c.path;
    buffer.push_back('\0');  // room for the terminator
    const char* dir = nullptr;
    const char* file = nullptr;
    ASSERT_EQ(procband_split_path(buffer.data(), &dir, &file), c.result);
    if (c.result == 0) {
      EXPECT_STREQ(dir, c.dir);
      EXPECT_STREQ(file, c.file);
      // The file name always lies in the caller's buffer.
      EXPECT_GE(file, buffer.data());
      EXPECT_LT(file, buffer.data() + buffer.size());
      if (std::strlen(c.dir) > 1) {
        EXPECT_EQ(dir, buffer.data());
      }
      EXPECT_EQ(output(), before);
    } else {
      EXPECT_EQ(output().substr(before.size()), line("Path doesn't include both directory and file"));
    }
  }
}

TEST_F(BasicsTest, VariablesCountOnlyWithAValueAndComeAsTrackedCopies) {
  env_.set("PROCESS_SENTINEL", "phyupdate");
  env_.set("PVQ_STATE_DIR", "");
  const std::size_t live = quillet_outstanding(QUILLET_TAG_PROCBAND_BYTE);

  char* sentinel = procband_getenv(PROCBAND_VAR_PROCESS_SENTINEL);
  ASSERT_NE(sentinel, nullptr);
  EXPECT_STREQ(sentinel, "phyupdate");
  EXPECT_NE(sentinel, std::getenv("PROCESS_SENTINEL"));
  EXPECT_EQ(quillet_outstanding(QUILLET_TAG_PROCBAND_BYTE), live + 1);
  __quillet_free(sentinel);

  EXPECT_EQ(procband_getenv(PROCBAND_VAR_PVQ_STATE_DIR), nullptr);      // empty
  EXPECT_EQ(procband_getenv(PROCBAND_VAR_PROCESS_CGROUP), nullptr);     // unset
  EXPECT_EQ(procband_getenv(PROCBAND_VAR_COUNT), nullptr);              // outside the table
  EXPECT_EQ(procband_getenv(-1), nullptr);
  EXPECT_EQ(output(), "");

  // A copy that fails is reported, and the variable counts as unset.
  quillet_fail_nth(1);
  EXPECT_EQ(procband_getenv(PROCBAND_VAR_PROCESS_SENTINEL), nullptr);
  quillet_fail_nth(0);
  EXPECT_EQ(output(),
            line("Failed to duplicate environment variable [PROCESS_SENTINEL] value [phyupdate]"));
  EXPECT_EQ(quillet_outstanding(QUILLET_TAG_PROCBAND_BYTE), live);
}

TEST_F(BasicsTest, BoottimeIsTheUptimeInWholeSeconds) {
  double uptime = 0;
  std::ifstream("/proc/uptime") >> uptime;
  const int now = procband_boottime_now();
  EXPECT_GT(now, 0);
  EXPECT_LE(std::abs(now - uptime), 1.0) << now << " vs " << uptime;
}

}  // namespace
}  // namespace procband_test
