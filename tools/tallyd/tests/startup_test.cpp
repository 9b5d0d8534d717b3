// tallyd's start-up: detaching, its descriptors, the usage text and the
// semaphore that keeps a second instance out.
#include <unistd.h>

#include <sstream>

#include "tallyd_fixture.h"

namespace tallyd_test {
namespace {

std::string proc(pid_t pid, const std::string& what) {
  return "/proc/" + std::to_string(pid) + "/" + what;
}

std::string link_of(const std::string& path) {
  char buf[4096];
  ssize_t n = readlink(path.c_str(), buf, sizeof(buf) - 1);
  return n < 0 ? "" : std::string(buf, static_cast<size_t>(n));
}

TEST_F(TallyD, StartsDetachedWithOnlyItsOwnDescriptors) {
  pid_t pid = start();
  ASSERT_GT(pid, 0);
  EXPECT_EQ(ctl({"sem", "value"}).out, "1\n");
  expect_log("tallyd starts.", LOG_INFO);
  // 0-2 on /dev/null, the listening socket and the log socket, nothing else.
  std::vector<std::string> sockets;
  for (int fd = 0; fd < 64; ++fd) {
    std::string target = link_of(proc(pid, "fd/" + std::to_string(fd)));
    if (target.empty()) continue;
    if (fd <= 2) EXPECT_EQ(target, "/dev/null") << fd;
    else sockets.push_back(target);
  }
  ASSERT_EQ(sockets.size(), 2u);
  for (const auto& s : sockets) EXPECT_EQ(s.rfind("socket:", 0), 0u) << s;
  EXPECT_EQ(link_of(proc(pid, "cwd")), "/");
  std::string status = testsupport::read_file(proc(pid, "status"));
  EXPECT_NE(status.find("Umask:\t0000\n"), std::string::npos);
  std::string stat = testsupport::read_file(proc(pid, "stat"));
  // Fields after the name: state, ppid, pgrp, session.
  std::istringstream fields(stat.substr(stat.rfind(") ") + 2));
  std::string state;
  long ppid, pgrp, session;
  fields >> state >> ppid >> pgrp >> session;
  EXPECT_EQ(session, pid) << "its own session";
  EXPECT_EQ(ppid, getpid()) << "reparented to the test, its subreaper";
}

TEST_F(TallyD, AnArgumentGivesTheUsageAndNoSemaphore) {
  auto r = testsupport::run({TALLYD, "now"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, std::string("usage : ") + TALLYD + " \n   This program takes no parameters.");
  EXPECT_FALSE(sem_exists());
  EXPECT_TRUE(tallykit::pids_of("tallyd").empty());
}

TEST_F(TallyD, ASecondInstanceFailsWhileTheFirstServes) {
  start();
  auto r = testsupport::run({TALLYD});
  EXPECT_EQ(r.status, 1);
  expect_log("Create messaging semaphore fails - File exists", LOG_ERR);
  EXPECT_NE(r.err.find("Create messaging semaphore fails - File exists\n"), std::string::npos) << r.err;
  EXPECT_TRUE(extend(digest_of(1)));
  EXPECT_EQ(tallykit::pids_of("tallyd").size(), 1u);
}

TEST_F(TallyD, LinksTheThreadHandleLibrary) {
  auto r = testsupport::run({"readelf", "-d", TALLYD});
  ASSERT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("[libsorvek.so]"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("[libquillet.so]"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace tallyd_test
