// tallyd after SIGHUP: extends are refused, the first get receives the
// queue and the eof, and the daemon ends.
#include <signal.h>

#include "tallyd_fixture.h"

namespace tallyd_test {
namespace {

TEST_F(TallyD, AfterSighupTheGetReceivesTheQueueInOrderAndTheDaemonEnds) {
  start();
  for (unsigned i = 1; i <= 3; ++i) ASSERT_TRUE(extend(digest_of(i)));
  kill(daemon_, SIGHUP);
  expect_log("Receive signal 1 sighup_rcvd 1", LOG_DEBUG);
  auto refused = ctl({"extend", hex_of(digest_of(9))});
  EXPECT_EQ(refused.status, 3);
  EXPECT_EQ(refused.out, "closed\n");
  Digest get_digest = digest_of(42);
  auto got = ctl({"get", hex_of(get_digest)});
  EXPECT_EQ(got.out, message_line(1, digest_of(1)) + message_line(1, digest_of(2)) +
                         message_line(1, digest_of(3)) + message_line(3, get_digest) + "closed\n");
  EXPECT_EQ(wait_daemon(), 0);
  EXPECT_FALSE(sem_exists());
  expect_log("Finished sending package qiv", LOG_INFO);
  expect_log("tallyd ends.", LOG_INFO);
}

TEST_F(TallyD, AnEmptyQueueGivesOnlyTheEof) {
  start();
  EXPECT_EQ(hup_and_get(), message_line(3, Digest{}) + "closed\n");
  EXPECT_EQ(wait_daemon(), 0);
  EXPECT_FALSE(sem_exists());
}

}  // namespace
}  // namespace tallyd_test
