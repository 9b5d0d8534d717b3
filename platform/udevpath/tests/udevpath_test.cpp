// Mount directories under a private /mnt, with the tracked allocator's
// accounting showing that nothing is left behind.
#include <sys/stat.h>

#include <string>

#include "quillet.h"
#include "testsupport.h"
#include "udev_mntpath.h"

namespace {

TEST(UdevMountPath, ExistingDirectory) {
  SKIP_UNLESS_NSRUN();
  ASSERT_EQ(mkdir("/mnt/usbflash0", 0755), 0);
  size_t live = quillet_outstanding_total();
  // A non-null start value proves that the call itself sets the pointer; the tests below use it
  // the same way.
  char* path = reinterpret_cast<char*>(1);
  ASSERT_EQ(get_udev_mntpath("usbflash0", &path), 0);
  ASSERT_NE(path, nullptr);
  EXPECT_STREQ(path, "/mnt/usbflash0");
  // An exact count, not a difference: no other block with this tag may be outstanding here.
  EXPECT_EQ(quillet_outstanding(QUILLET_TAG_TEXT), 1u);
  __quillet_free(path);
  EXPECT_EQ(quillet_outstanding_total(), live);
}

TEST(UdevMountPath, NoDirectoryNoPath) {
  SKIP_UNLESS_NSRUN();
  testsupport::write_file("/mnt/plainfile", "x");
  size_t live = quillet_outstanding_total();
  // The three names fail for different reasons: nothing exists there, a plain file is no
  // directory, and an empty name is refused before any lookup.
  for (const char* device : {"missing0", "plainfile", ""}) {
    char* path = reinterpret_cast<char*>(1);
    EXPECT_NE(get_udev_mntpath(device, &path), 0) << device;
    EXPECT_EQ(path, nullptr) << device;
  }
  char* path = reinterpret_cast<char*>(1);
  EXPECT_NE(get_udev_mntpath(nullptr, &path), 0);
  EXPECT_EQ(path, nullptr);
  EXPECT_NE(get_udev_mntpath("usbflash0", nullptr), 0);
  EXPECT_EQ(quillet_outstanding_total(), live);
}

TEST(UdevMountPath, NamesAreJoinedUnchecked) {
  SKIP_UNLESS_NSRUN();
  // No check of its own: the callers must guard the paths they build.
  char* path = nullptr;
  // "/mnt/.." resolves to the parent of /mnt, which is a directory, so the lookup succeeds.
  ASSERT_EQ(get_udev_mntpath("..", &path), 0);
  EXPECT_STREQ(path, "/mnt/..");
  __quillet_free(path);
}

TEST(UdevMountPath, FailedAllocationGivesNoPath) {
  SKIP_UNLESS_NSRUN();
  // The directory has to exist, or the call would fail at stat and never reach the allocation
  // under test.
  mkdir("/mnt/disk0", 0755);
  size_t live = quillet_outstanding_total();
  quillet_fail_nth(1);
  char* path = reinterpret_cast<char*>(1);
  EXPECT_NE(get_udev_mntpath("disk0", &path), 0);
  quillet_fail_nth(0);
  EXPECT_EQ(path, nullptr);
  EXPECT_EQ(quillet_outstanding_total(), live);
}

}  // namespace
