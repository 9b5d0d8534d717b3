// The rule for files under fixed names, on a folder every user may write
// (as /tmp), with every kind of object that another user (a real second
// uid) can leave at the name before this system opens it.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "ownedfile/owned_file.h"
#include "planted.h"
#include "testsupport.h"

namespace {

using ownedfile::Misfit;
using testsupport::Planted;

class FixedFile : public ::testing::Test {
 protected:
  void SetUp() override {
    SKIP_UNLESS_ROOT();
    dir_ = testsupport::make_temp_dir("fixed");
    ASSERT_EQ(chmod(dir_.c_str(), 01777), 0);  // as /tmp
    path_ = dir_ + "/name";
    victim_ = dir_ + "/victim";
  }
  void TearDown() override {
    if (!dir_.empty()) testsupport::remove_tree(dir_);
  }
  // Puts the file a planted link or second name leads to in place.
  void write_victim() {
    testsupport::write_file(victim_, "precious");
    ASSERT_EQ(chmod(victim_.c_str(), 0644), 0);
  }
  std::string dir_, path_, victim_;
};

// How the system's files are opened: the data file (read-write, a misfit of
// ours refused) and the verification result (write-only, a misfit of ours
// replaced).
struct Opener {
  const char* what;
  int flags;
  Misfit misfit;
};
constexpr Opener kOpeners[] = {{"read-write, misfit refused", O_RDWR | O_CREAT | O_APPEND,
                                Misfit::kRefuse},
                               {"write-only, misfit replaced", O_WRONLY | O_CREAT, Misfit::kReplace}};

// Every object another user leaves at the name gives way to a file of ours,
// made exclusively for its owner alone: nothing a planted link or second
// name leads to changes, and a directory that holds entries is moved aside
// whole, its entries untouched; every other object is gone.  Only a second
// name of a root file, where a misfit of ours is refused, stays as it is.
TEST_F(FixedFile, EveryObjectNotOursGivesWay) {
  for (const Opener& o : kOpeners) {
    for (const auto& c : testsupport::planted_cases()) {
      SCOPED_TRACE(std::string(o.what) + ": " + c.name);
      write_victim();
      testsupport::plant_as_other_user(c.kind, path_, victim_);
      struct stat planted {};
      ASSERT_EQ(lstat(path_.c_str(), &planted), 0);
      const bool refused = c.kind == Planted::kSecondLink && o.misfit == Misfit::kRefuse;
      bool not_replaced = true;
      errno = 0;
      ownedfile::FileDescriptor fd(ownedfile::open_fixed_file(path_.c_str(), o.flags, 0600,
                                                              not_replaced, ownedfile::plain_open,
                                                              o.misfit));
      const int error = errno;
      EXPECT_FALSE(not_replaced);
      EXPECT_EQ(testsupport::read_file(victim_), "precious");
      struct stat victim {}, now {};
      ASSERT_EQ(lstat(victim_.c_str(), &victim), 0);
      ASSERT_EQ(lstat(path_.c_str(), &now), 0);
      if (refused) {
        EXPECT_FALSE(fd);
        EXPECT_EQ(error, EPERM);
        EXPECT_EQ(now.st_ino, planted.st_ino) << "left as it was";
        EXPECT_EQ(victim.st_nlink, 2u);
      } else {
        ASSERT_TRUE(fd) << std::strerror(error);
        struct stat made {};
        ASSERT_EQ(fstat(fd.get(), &made), 0);
        EXPECT_TRUE(S_ISREG(made.st_mode));
        EXPECT_EQ(made.st_uid, 0u);
        EXPECT_EQ(made.st_mode & 07777, 0600u);
        EXPECT_EQ(made.st_nlink, 1u);
        EXPECT_EQ(made.st_size, 0);
        EXPECT_EQ(now.st_ino, made.st_ino) << "the name holds the file opened";
        EXPECT_EQ(victim.st_nlink, 1u);
        EXPECT_EQ(write(fd.get(), "ours", 4), 4);
      }
      testsupport::expect_moved_aside(c.kind, path_, victim_);
      testsupport::remove_tree(path_);
      unlink(victim_.c_str());
    }
  }
}

// Who takes the name again between the move and the exclusive creation,
// for the opener below.
std::function<void()> take_again;

// Makes each open; before the exclusive creation the name is taken again.
int open_after_the_name_is_taken_again(const char* path, int flags, mode_t mode) {
  if ((flags & O_EXCL) && take_again) take_again();
  return open(path, flags, mode);
}

// Where the name cannot be had, nothing is opened and the caller learns so:
// taken again by another user between the move and the exclusive creation
// (left to its taker), or an object that cannot move (a mount point).  A
// name taken again by a run of ours that replaced the same object gives
// that run's file.
TEST_F(FixedFile, ANameThatCannotBeHadIsGivenUp) {
  struct Case {
    const char* what;
    std::function<void()> plant;
    std::function<void()> again;
    int error;  // 0: opened
  };
  const std::string mount_point = path_;
  const Case cases[] = {
      {"taken again by another user",
       [&] { testsupport::plant_as_other_user(Planted::kForeignFile, path_, victim_); },
       [&] { testsupport::plant_as_other_user(Planted::kFilledDirectory, path_, victim_); },
       EEXIST},
      {"taken again by a run of ours",
       [&] { testsupport::plant_as_other_user(Planted::kFilledDirectory, path_, victim_); },
       [&] {
         testsupport::write_file(path_, "again");
         chmod(path_.c_str(), 0600);
       },
       0},
      {"a mount point",
       [&] {
         testsupport::plant_as_other_user(Planted::kDirectory, path_, victim_);
         ASSERT_EQ(mount("planted", mount_point.c_str(), "tmpfs", 0, nullptr), 0)
             << std::strerror(errno);
       },
       nullptr, EBUSY},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write_victim();
    c.plant();
    take_again = c.again;
    bool not_replaced = false;
    errno = 0;
    ownedfile::FileDescriptor fd(ownedfile::open_fixed_file(
        path_.c_str(), O_RDWR | O_CREAT | O_APPEND, 0600, not_replaced,
        open_after_the_name_is_taken_again));
    const int error = errno;
    take_again = nullptr;
    EXPECT_EQ(bool(fd), c.error == 0);
    EXPECT_EQ(not_replaced, c.error != 0);
    struct stat st {};
    ASSERT_EQ(lstat(path_.c_str(), &st), 0);
    if (fd) {
      EXPECT_EQ(testsupport::read_file(path_), "again");
    } else {
      EXPECT_EQ(error, c.error);
      EXPECT_TRUE(S_ISDIR(st.st_mode));
      EXPECT_EQ(st.st_uid, c.error == EBUSY ? 0u : testsupport::kOtherUser) << "left as it is";
    }
    if (c.error == EEXIST) {
      EXPECT_TRUE(testsupport::holds_planted_entries(path_, victim_)) << "the taker's untouched";
    }
    EXPECT_EQ(testsupport::read_file(victim_), "precious");
    if (c.error == EBUSY) {
      ASSERT_EQ(umount(mount_point.c_str()), 0);
    }
    for (const auto& a : testsupport::moved_aside(path_)) testsupport::remove_tree(a);
    testsupport::remove_tree(path_);
    unlink(victim_.c_str());
  }
}

}  // namespace
