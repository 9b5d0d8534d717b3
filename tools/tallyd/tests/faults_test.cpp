// tallyd against peers that go away, foreign users and lack of memory.
#include <signal.h>

#include <iostream>
#include <map>
#include <sstream>

#include "tallyd_fixture.h"

namespace tallyd_test {
namespace {

TEST_F(TallyD, AnExtendWhosePeerClosedAtOnceLeavesTheDaemonAlive) {
  // The ack is sent only after the client has gone.
  start(tallykit::fault_env({{"FAULT_SEND_DELAY_MS", "400"}}));
  auto r = ctl({"raw", "01000000" + hex_of(digest_of(1)), "--close"});
  EXPECT_EQ(r.status, 0);
  expect_log("Socket write error - Broken pipe", LOG_ERR);
  expect_log("Write error sending ack msg to tallyd client.", LOG_ERR);
  EXPECT_TRUE(alive());
  EXPECT_TRUE(extend(digest_of(2)));
}

TEST_F(TallyD, AClientOfAnotherUserIsRefusedAndItsDigestNeverHandedOut) {
  start();
  auto r = testsupport::run({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                             tallykit::tallyctl_path(), "extend", hex_of(digest_of(66))});
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.out, "closed\n");
  expect_log("Refused client with uid 65534.", LOG_ERR);
  ASSERT_TRUE(extend(digest_of(1)));
  EXPECT_EQ(hup_and_get(), message_line(1, digest_of(1)) + message_line(3, Digest{}) + "closed\n");
}

// A get client that goes away after one message, or that stops reading and
// stays, is dropped (the latter after a 5 s send time-out, here on a clock
// ten times faster); the next get receives the whole queue in order, also
// what sat in the dropped client's socket buffer.
TEST_F(TallyD, AGetClientThatLeavesOrStopsReadingLosesNothingForTheNext) {
  constexpr unsigned kQueued = 3000;
  constexpr int kFaster = 10;
  struct Case {
    const char* what;
    std::vector<std::string> get;
    const char* error;  // the system's text ("" for any: a broken pipe or a reset)
  };
  const Case cases[] = {
      {"leaves after one message", {"get", "--read", "1"}, ""},
      {"stops reading", {"get", "--stay", "60"}, "Resource temporarily unavailable"},
  };
  std::string data;
  for (unsigned i = 0; i < kQueued; ++i) data += record(testsupport::cat("p", std::to_string(i)), digest_of(i));
  std::map<std::string, int> index;  // tallyctl's line of each queued message, its id
  for (unsigned i = 0; i < kQueued; ++i) index[message_line(1, digest_of(i))] = static_cast<int>(i);
  int dropped = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::write_file(kDataFile, data);
    chmod(kDataFile, 0600);
    start(tallykit::fast_clock_env(kFaster));
    kill(daemon_, SIGHUP);
    expect_log("Receive signal 1 sighup_rcvd 1", LOG_DEBUG, ++dropped);
    std::vector<std::string> argv{tallykit::tallyctl_path()};
    argv.insert(argv.end(), c.get.begin(), c.get.end());
    auto began = std::chrono::steady_clock::now();
    tallykit::Child first(argv);
    expect_log(std::string("Socket write error - ") + c.error, LOG_ERR, *c.error ? 1 : dropped);
    expect_log("Write error sending get msg to tallyd client.", LOG_ERR, dropped);
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - began;
    if (c.get[1] == "--stay") {
      EXPECT_GE(took.count() * kFaster, 5.0);
      EXPECT_LT(took.count() * kFaster, 15.0);
    }
    first.kill(SIGKILL);
    first.wait();
    EXPECT_TRUE(alive());
    EXPECT_TRUE(sem_exists());

    auto second = ctl({"get"});
    std::istringstream lines(second.out);
    std::vector<std::string> got;
    for (std::string line; std::getline(lines, line);) got.push_back(line + "\n");
    // The id of every message received, in order (-1: not a queued one).
    std::vector<int> ids;
    for (const auto& line : got)
      if (line.rfind("1 ", 0) == 0) ids.push_back(index.count(line) ? index.at(line) : -1);
    std::cout << c.what << ": the next get received " << ids.size() << " messages, ids "
              << (ids.empty() ? -1 : ids.front()) << " to " << (ids.empty() ? -1 : ids.back()) << "\n";
    std::vector<int> all(kQueued);
    for (unsigned i = 0; i < kQueued; ++i) all[i] = static_cast<int>(i);
    EXPECT_TRUE(ids == all) << "every id, in order";
    ASSERT_EQ(got.size(), kQueued + 2) << "every message, the eof and the close";
    EXPECT_EQ(got[kQueued], message_line(3, Digest{}));
    EXPECT_EQ(got.back(), "closed\n");
    EXPECT_EQ(wait_daemon(), 0);
    EXPECT_FALSE(sem_exists());
  }
}

TEST_F(TallyD, ADroppedExtendGetsNoAck) {
  // The first client's receive buffer is allocation 1, its queue entry 2.
  start(tallykit::fault_env({{"FAULT_QUILLET_FAIL_NTH", "2"}}));
  auto r = ctl({"extend", hex_of(digest_of(1))});
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.out, "closed\n");
  expect_log("Out of memory. Add msg dropped.", LOG_ERR);
  ASSERT_TRUE(extend(digest_of(2)));
  EXPECT_EQ(hup_and_get(), message_line(1, digest_of(2)) + message_line(3, Digest{}) + "closed\n");
}

TEST_F(TallyD, AFailedReceiveBufferEndsTheDaemon) {
  start(tallykit::fault_env({{"FAULT_QUILLET_FAIL_NTH", "1"}}));
  auto r = ctl({"extend", hex_of(digest_of(1))});
  EXPECT_EQ(r.out, "closed\n");
  expect_log("Out of memory.", LOG_ERR);
  EXPECT_EQ(wait_daemon(), 1);
  EXPECT_FALSE(sem_exists());
}

}  // namespace
}  // namespace tallyd_test
