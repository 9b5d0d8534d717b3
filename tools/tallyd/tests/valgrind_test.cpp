// tallyd under valgrind's memcheck through a whole life: reload, extends,
// refused and invalid clients, SIGHUP and the hand-out.  No error, no leak.
#include <signal.h>
#include <sys/stat.h>

#include "tallyd_fixture.h"

namespace tallyd_test {
namespace {

TEST_F(TallyD, RunsCleanUnderMemcheck) {
  std::string name(256, 'u');  // no NUL in the name field
  // One whole record, a second whose name fills all 256 bytes, then 17 bytes that make no whole
  // record; the hand-out below expects just the first two.
  testsupport::write_file(kDataFile, record("a.pkg", digest_of(1)) + name +
                                         std::string(reinterpret_cast<const char*>(digest_of(2).data()), 64) +
                                         std::string(17, 't'));
  chmod(kDataFile, 0600);
  const std::string log = "/tmp/memcheck.log";
  tallykit::Child parent({"valgrind", "--quiet", "--trace-children=yes", "--leak-check=full",
                          "--errors-for-leak-kinds=definite,indirect", "--error-exitcode=99",
                          "--log-file=" + log, TALLYD});
  ASSERT_EQ(parent.wait(), 0) << testsupport::read_file(log);
  ASSERT_EQ(ctl({"wait-ready", "30"}).status, 0);
  // Under valgrind the process carries the tool's name, cut by the kernel to 15 characters, so
  // start(), which looks for tallyd, cannot be used.
  auto pids = tallykit::pids_of("memcheck-amd64-");
  ASSERT_EQ(pids.size(), 1u);
  daemon_ = pids[0];

  for (unsigned i = 3; i < 13; ++i) ASSERT_TRUE(extend(digest_of(i)));
  // Command 9 in little-endian order with a zero digest; neither this nor the extend sent as uid
  // 65534 adds a line to the expected hand-out.
  ctl({"raw", "09000000" + std::string(128, '0')});
  testsupport::run({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                    tallykit::tallyctl_path(), "extend", "66"});
  kill(daemon_, SIGHUP);
  expect_log("Receive signal 1 sighup_rcvd 1", LOG_DEBUG);
  std::string expect = message_line(1, digest_of(1)) + message_line(1, digest_of(2));
  for (unsigned i = 3; i < 13; ++i) expect += message_line(1, digest_of(i));
  EXPECT_EQ(ctl({"get"}).out, expect + message_line(3, Digest{}) + "closed\n");
  // An error found by memcheck would turn the status into 99; without one, --quiet keeps the log
  // empty.
  EXPECT_EQ(wait_daemon(30), 0) << testsupport::read_file(log);
  EXPECT_EQ(testsupport::read_file(log), "") << "memcheck reported";
}

}  // namespace
}  // namespace tallyd_test
