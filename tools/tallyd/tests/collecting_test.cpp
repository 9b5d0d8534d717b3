// tallyd while collecting: extends are queued and acked, gets are closed,
// and misbehaving clients cost only their own connection.
#include <chrono>

#include "tallyd_fixture.h"

namespace tallyd_test {
namespace {

// Runs tallyctl clients against a daemon that has had no SIGHUP yet, and checks what each client
// prints and what the daemon logs. After a refused or broken connection a further extend or
// alive() shows that the daemon still serves. Where the queue's content matters, hup_and_get
// drains it at the end.
TEST_F(TallyD, ExtendIsAckedAndGetIsClosedWithoutReply) {
  start();
  auto r = ctl({"extend", hex_of(digest_of(7))});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, message_line(4, Digest{}) + "closed\n");
  r = ctl({"get"});
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.out, "closed\n");
  EXPECT_TRUE(alive());
  expect_log("New client connection.", LOG_INFO, 2);
  expect_log("Closing connection.", LOG_INFO, 2);
  EXPECT_TRUE(extend(digest_of(8)));
}

TEST_F(TallyD, SilentClientTimesOutAndAKilledOneIsAnEndOfFile) {
  start();
  auto began = std::chrono::steady_clock::now();
  // Only the 4 command bytes of a 68-byte message are sent, and the client stays 3 s, longer than
  // the daemon's 2 s wait.
  auto r = ctl({"raw", "01000000", "--stay", "3", "--close"});
  EXPECT_EQ(r.status, 0);
  expect_log("Timeout while waiting for messages on client fd.", LOG_ERR);
  double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  EXPECT_GE(waited, 2.0);
  EXPECT_TRUE(extend(digest_of(1))) << "the next client is served";

  std::string extend_bytes = "01000000" + hex_of(digest_of(2));
  tallykit::Child client({tallykit::tallyctl_path(), "raw", extend_bytes, "--send", "30", "--stay", "30"});
  // The 30 bytes must be written before the kill, so that the daemon meets the end of file inside
  // a message.
  ASSERT_EQ(client.read_line(), "sent 30");
  client.kill(SIGKILL);
  client.wait();
  expect_log("Socket EOF on fd=", LOG_INFO);
  EXPECT_TRUE(extend(digest_of(3)));
  // Neither half-message was queued.
  EXPECT_EQ(hup_and_get(), message_line(1, digest_of(1)) + message_line(1, digest_of(3)) +
                               message_line(3, Digest{}) + "closed\n");
}

TEST_F(TallyD, OtherCommandsAreLoggedAsInvalid) {
  start();
  for (const char* cmd : {"03000000", "04000000", "63000000"}) {
    // 4 command bytes and 128 hex digits make 68 bytes, so the message is complete and only its
    // command is wrong; 63 is hex for 99.
    auto r = ctl({"raw", cmd + std::string(128, '0')});
    EXPECT_EQ(r.out, "sent 68\nclosed\n") << cmd;
  }
  expect_log("Invalid command received - 3", LOG_ERR);
  expect_log("Invalid command received - 4", LOG_ERR);
  expect_log("Invalid command received - 99", LOG_ERR);
  EXPECT_TRUE(alive());
}

}  // namespace
}  // namespace tallyd_test
