// The data file on a full file system: a one-page tmpfs in a private mount
// namespace, where the record that crosses into the second page gets a
// short write.
#include <sys/mount.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <string>

#include "log_capture.h"
#include "measurement/measurement_records.h"
#include "testsupport.h"

namespace {

TEST(ZkvDataFileSpace, ShortWriteIsCutBackToWholeRecords) {
  SKIP_UNLESS_NSRUN();
  std::string dir = testsupport::make_temp_dir("zkvfull");
  ASSERT_EQ(mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=4096"), 0) << strerror(errno);
  std::string path = dir + "/package_qiv_sums";
  // Twelve records fill 3840 bytes of the one page; the next one gets 256.
  std::string twelve;
  for (int i = 0; i < 12; ++i) {
    std::string r(ZKV_RECORD_SIZE, static_cast<char>(i + 1));
    r.replace(0, 4, testsupport::cat("p", std::to_string(10 + i), '\0'));
    twelve += r;
  }
  testsupport::write_file(path, twelve);
  ASSERT_EQ(chmod(path.c_str(), 0600), 0);
  logcap::take();
  uint8_t digest[64] = {7};
  append_zkv_record(path.c_str(), "new.pkg", digest);
  auto lines = logcap::take();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, LOG_ERR);
  EXPECT_EQ(lines[0].text, "ERROR: Writing ZKV data file - No space left on device zkv data collection aborted.\n");
  EXPECT_EQ(testsupport::read_file(path), twelve);
  umount(dir.c_str());
  testsupport::remove_tree(dir);
}

}  // namespace
