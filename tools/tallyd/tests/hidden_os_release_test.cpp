// Without /etc/os-release nothing is preloaded, even from a good data file.
#include <sys/stat.h>
#include <unistd.h>

#include "tallyd_fixture.h"

namespace tallyd_test {
namespace {

TEST_F(TallyD, WithoutOsReleaseNothingIsPreloaded) {
  struct stat st;
  ASSERT_NE(lstat("/etc/os-release", &st), 0) << "run with nsrun --hide /etc/os-release";
  testsupport::write_file(kDataFile, record("a.pkg", digest_of(1)));
  chmod(kDataFile, 0600);
  start();
  EXPECT_EQ(hup_and_get(), message_line(3, Digest{}) + "closed\n");
  EXPECT_TRUE(tallykit::find_log("Start loading").empty());
  EXPECT_EQ(wait_daemon(), 0);
}

}  // namespace
}  // namespace tallyd_test
