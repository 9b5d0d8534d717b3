// The ZKV data file, through append_zkv_record on files in a private
// directory.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "log_capture.h"
#include "measurement/measurement_records.h"
#include "planted.h"
#include "testsupport.h"

namespace {

using Digest = std::array<uint8_t, 64>;

// Byte i is seed * 31 + i modulo 256, so seed 1 starts 31, 32, 33 and seed 2 starts 62, 63, 64.
// Different seeds give different digests, which lets a test tell which append a record came from.
Digest digest_of(uint8_t seed) {
  Digest d;
  for (size_t i = 0; i < d.size(); ++i) d[i] = static_cast<uint8_t>(seed * 31 + i);
  return d;
}

// Builds the expected bytes without the code under test: zero fill, the name at offset 0, the
// digest at ZKV_NAME_FIELD. The name must be shorter than that field, or its terminating NUL is
// lost.
std::string record(const std::string& name, const Digest& d) {
  std::string r(ZKV_RECORD_SIZE, '\0');
  r.replace(0, name.size(), name);
  r.replace(ZKV_NAME_FIELD, d.size(), reinterpret_cast<const char*>(d.data()), d.size());
  return r;
}

class ZkvRecord : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testsupport::make_temp_dir("zkv");
    path_ = dir_ + "/package_qiv_sums";
    // Taking the lines also empties the capture, so a test counts only what it logged itself.
    logcap::take();
  }
  void TearDown() override { testsupport::remove_tree(dir_); }
  void append(const std::string& name, const Digest& d) {
    append_zkv_record(path_.c_str(), name.c_str(), d.data());
  }
  std::string dir_, path_;
};

const std::string kOpenFailed = "ERROR: Can not open zkv data file - %s, zkv data collection aborted.\n";

std::string open_failed(int err) {
  std::string t = kOpenFailed;
  return t.replace(t.find("%s"), 2, strerror(err));
}

TEST_F(ZkvRecord, FirstRunCreatesOneOwnerOnlyRecordAndRepeatChangesNothing) {
  append("base.pkg", digest_of(1));
  struct stat st;
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(testsupport::read_file(path_), record("base.pkg", digest_of(1)));
  auto lines = logcap::take();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, LOG_INFO);
  EXPECT_EQ(lines[0].text, "INFO: Collected ZKV data for package base.pkg.\n");

  // The duplicate scan compares names only, so a new digest for a known name is dropped and the
  // first one stays. That path returns before the INFO line, hence the empty log.
  append("base.pkg", digest_of(2));
  EXPECT_EQ(testsupport::read_file(path_), record("base.pkg", digest_of(1)));
  EXPECT_TRUE(logcap::take().empty());
}

// A match needs the name's bytes and a NUL right after them. Looking for "ab" in the record of
// "abc" agrees on two bytes but then finds 'c', so it is no match. The last append does match the
// second record, and digest 4 never reaches the file.
TEST_F(ZkvRecord, NamesThatArePrefixesOfEachOtherAreRecordedApart) {
  append("abc", digest_of(1));
  append("ab", digest_of(2));
  append("abcd", digest_of(3));
  append("ab", digest_of(4));
  EXPECT_EQ(testsupport::read_file(path_),
            record("abc", digest_of(1)) + record("ab", digest_of(2)) + record("abcd", digest_of(3)));
}

TEST_F(ZkvRecord, TornTailIsCutBackBeforeTheAppend) {
  std::string three = record("a", digest_of(1)) + record("b", digest_of(2)) + record("c", digest_of(3));
  // The torn piece repeats the start of a record of "d": it must not count.
  testsupport::write_file(path_, three + record("d", digest_of(9)).substr(0, 100));
  // A file that others can write is refused with EPERM, so the mode is set explicitly before the
  // append.
  ASSERT_EQ(chmod(path_.c_str(), 0600), 0);
  // With 320-byte records the file holds 960 + 100 bytes; 1060 % 320 is 100, so it is cut to 960
  // and then grows to 1280.
  append("d", digest_of(4));
  EXPECT_EQ(testsupport::read_file(path_), three + record("d", digest_of(4)));
  auto warn = logcap::matching(logcap::take(),
                               "WARNING: Dropping 100 bytes of a partial record at the end of zkv data file.\n");
  ASSERT_EQ(warn.size(), 1u);
  EXPECT_EQ(warn[0].level, LOG_WARNING);
}

TEST_F(ZkvRecord, MissingArgumentsAreRefused) {
  Digest d = digest_of(1);
  append_zkv_record(path_.c_str(), nullptr, d.data());
  append_zkv_record(nullptr, "x", d.data());
  auto lines = logcap::take();
  // A null path gets the same message as a null name. Both calls return before the open, so no
  // file appears.
  EXPECT_EQ(logcap::matching(lines, "ERROR: Invalid (NULL) package name, zkv collection aborted.\n").size(), 2u);
  EXPECT_NE(access(path_.c_str(), F_OK), 0);
}

// Files somebody else may have planted under the fixed name: what is not
// ours gives way to a new data file, a file of ours that fails the rule is
// refused, and no target of a link is touched.
TEST_F(ZkvRecord, PlantedObjectsAreReplacedOrRefused) {
  SKIP_UNLESS_ROOT();
  using testsupport::Planted;
  struct Case {
    const char* what;
    std::function<void(const std::string& path, const std::string& victim)> plant;
    int err;  // 0: replaced
  };
  std::vector<Case> cases;
  for (const auto& c : testsupport::planted_cases()) {
    // A second hard link is still our own file, so it is refused rather than replaced.
    const bool refused = c.kind == Planted::kSecondLink;
    cases.push_back({c.name,
                     [kind = c.kind](const std::string& p, const std::string& v) {
                       // The planted content is a well-formed record, so if it were kept and
                       // appended to, "forged" would show up in the final comparison.
                       testsupport::plant(kind, p, v, record("forged", digest_of(66)));
                     },
                     refused ? EPERM : 0});
  }
  cases.push_back({"a file of ours writable by others",
                   [](const std::string& p, const std::string&) {
                     testsupport::write_file(p, "");
                     ASSERT_EQ(chmod(p.c_str(), 0666), 0);
                   },
                   EPERM});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string victim = dir_ + "/victim";
    testsupport::write_file(victim, "precious");
    ASSERT_EQ(chmod(victim.c_str(), 0600), 0);
    c.plant(path_, victim);
    struct stat before;
    // lstat looks at the object under the name itself; stat would follow a planted link to its
    // target.
    ASSERT_EQ(lstat(path_.c_str(), &before), 0);
    logcap::take();
    append("x.pkg", digest_of(1));
    auto lines = logcap::take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(testsupport::read_file(victim), "precious");
    struct stat after;
    ASSERT_EQ(lstat(path_.c_str(), &after), 0);
    if (c.err) {
      EXPECT_EQ(lines[0].level, LOG_ERR);
      EXPECT_EQ(lines[0].text, open_failed(c.err));
      // The same inode shows that the file was not replaced, and the same size that nothing was
      // appended.
      EXPECT_EQ(after.st_ino, before.st_ino);
      EXPECT_EQ(after.st_size, before.st_size);
    } else {
      EXPECT_EQ(lines[0].text, "INFO: Collected ZKV data for package x.pkg.\n");
      ASSERT_TRUE(S_ISREG(after.st_mode));
      EXPECT_EQ(after.st_uid, 0u);
      EXPECT_EQ(after.st_mode & 07777, 0600u);
      EXPECT_EQ(testsupport::read_file(path_), record("x.pkg", digest_of(1)));
    }
    testsupport::remove_tree(path_);
    unlink(victim.c_str());
  }
}

// What cannot be moved aside (a mount point) is left, and said so.
TEST_F(ZkvRecord, AnObjectThatCannotBeReplacedIsLeft) {
  SKIP_UNLESS_ROOT();
  ASSERT_EQ(mkdir(path_.c_str(), 0755), 0);
  ASSERT_EQ(mount("planted", path_.c_str(), "tmpfs", 0, nullptr), 0) << strerror(errno);
  testsupport::write_file(path_ + "/inside", "x");
  append("x.pkg", digest_of(1));
  auto lines = logcap::take();
  // The first line comes from the open helper, the second from append_zkv_record, which reports
  // the errno the helper left.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].level, LOG_ERR);
  EXPECT_EQ(lines[0].text,
            "ERROR: " + path_ + " is not this system's file and could not be replaced.\n");
  EXPECT_EQ(lines[1].text, open_failed(EBUSY));
  EXPECT_EQ(testsupport::read_file(path_ + "/inside"), "x");
  // The mount has to go before TearDown removes the directory, since a mount point cannot be
  // deleted.
  EXPECT_EQ(umount(path_.c_str()), 0);
}

// Runs COUNT children that wait on one pipe and then each record NAME(i).
void race(const std::string& path, int count, std::string (*name)(int)) {
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  std::vector<pid_t> kids;
  for (int i = 0; i < count; ++i) {
    // Processes are needed here: fcntl locks belong to a process, so threads of one process would
    // not exclude each other.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // A child that kept its own write end open would never see end of file on the read below.
      close(go[1]);
      char c;
      (void)!read(go[0], &c, 1);
      Digest d = digest_of(static_cast<uint8_t>(i));
      append_zkv_record(path.c_str(), name(i).c_str(), d.data());
      _exit(0);
    }
    kids.push_back(pid);
  }
  close(go[0]);
  close(go[1]);  // end of file releases them all at once
  for (pid_t pid : kids) {
    int status;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // append_zkv_record returns nothing, so this only shows that the child ended normally; callers
    // judge the outcome by the file.
    EXPECT_EQ(status, 0);
  }
}

// Each name is read up to its first NUL, and a partial record at the end is ignored.
std::vector<std::string> names_in(const std::string& data) {
  std::vector<std::string> out;
  for (size_t off = 0; off + ZKV_RECORD_SIZE <= data.size(); off += ZKV_RECORD_SIZE)
    out.emplace_back(data.c_str() + off);
  return out;
}

TEST_F(ZkvRecord, ConcurrentRunsOfOneNewNameLeaveOneRecord) {
  append("other", digest_of(99));
  race(path_, 32, [](int) { return std::string("same.pkg"); });
  std::string data = testsupport::read_file(path_);
  EXPECT_EQ(data.size(), 2u * ZKV_RECORD_SIZE);
  EXPECT_EQ(names_in(data), (std::vector<std::string>{"other", "same.pkg"}));
}

TEST_F(ZkvRecord, ConcurrentFirstRunsOfDistinctNamesAreAllKept) {
  race(path_, 32, [](int i) { return testsupport::cat("p", std::to_string(i)); });
  std::string data = testsupport::read_file(path_);
  ASSERT_EQ(data.size(), 32u * ZKV_RECORD_SIZE);
  auto names = names_in(data);
  // The order in which the children get the lock is not fixed, so both lists are sorted. The order
  // is by text, with "p10" before "p2".
  std::sort(names.begin(), names.end());
  std::vector<std::string> expect;
  for (int i = 0; i < 32; ++i) expect.push_back(testsupport::cat("p", std::to_string(i)));
  std::sort(expect.begin(), expect.end());
  EXPECT_EQ(names, expect);
}

TEST_F(ZkvRecord, AppendWaitsForAnotherWriter) {
  append("first", digest_of(1));
  int held[2], release[2];
  ASSERT_EQ(pipe(held), 0);
  ASSERT_EQ(pipe(release), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(release[1]);  // so that the parent's close is seen as end of file
    int fd = open(path_.c_str(), O_RDWR | O_APPEND);
    // The zeroed fields mean start 0, length 0 from SEEK_SET, which locks the whole file however
    // far it grows.
    struct flock fl {};
    fl.l_type = F_WRLCK;
    if (fd < 0 || fcntl(fd, F_SETLKW, &fl) != 0) _exit(1);
    (void)!write(held[1], "h", 1);
    char c;
    (void)!read(release[0], &c, 1);
    // Torn tail written under the lock: the waiting append must see it.
    (void)!write(fd, "torn", 4);
    _exit(0);
  }
  // With this end closed, a child that fails before locking gives end of file, and the read below
  // returns 0 instead of hanging.
  close(held[1]);
  close(release[0]);
  char c;
  ASSERT_EQ(read(held[0], &c, 1), 1);
  // The append blocks this thread until the child exits and drops its lock, so another thread must
  // release the child.
  std::thread releaser([&] {
    usleep(200 * 1000);
    close(release[1]);
  });
  append("second", digest_of(2));
  releaser.join();
  int status;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_EQ(status, 0);
  // The size is read only after the lock is held: 324 % 320 leaves 4, the torn bytes are cut, and
  // the second record starts at 320.
  EXPECT_EQ(testsupport::read_file(path_), record("first", digest_of(1)) + record("second", digest_of(2)));
  close(held[0]);
}

}  // namespace
