// tallyd's start-up: detaching, its descriptors, the usage text and the
// semaphore that keeps a second instance out.
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>

#include "planted.h"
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

const char kNotOurs[] = "WARNING: Messaging semaphore /dev/shm/sem.tallyd_msg_sem is not ours, removing it.";

// Whatever another user (or anything but a regular file of ours) put at the
// semaphore's name first gives way (moved aside) and the daemon's own
// semaphore is made in its place; what a link led to is left as it was, and
// a directory that holds entries stays aside with them.
TEST_F(TallyD, AnObjectNotOursAtTheSemaphoreIsReplaced) {
  const std::string victim = "/dev/shm/victim";
  const char* cases[] = {"symlink", "fifo", "another user's semaphore", "root file with a second link",
                         "directory", "directory with an entry"};
  int n = 0;
  for (std::string what : cases) {
    SCOPED_TRACE(what);
    testsupport::write_file(victim, "precious");
    if (what == "symlink") {
      ASSERT_EQ(symlink(victim.c_str(), kSemFile), 0);
    } else if (what == "fifo") {
      ASSERT_EQ(mkfifo(kSemFile, 0666), 0);
    } else if (what == "another user's semaphore") {
      auto r = testsupport::run({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                 tallykit::tallyctl_path(), "sem", "create", "1"});
      ASSERT_EQ(r.status, 0) << r.err;
    } else if (what == "root file with a second link") {
      ASSERT_EQ(link(victim.c_str(), kSemFile), 0);
    } else {
      ASSERT_EQ(mkdir(kSemFile, 0777), 0);
      if (what == "directory with an entry") testsupport::write_file(std::string(kSemFile) + "/entry", "x");
    }
    pid_t pid = start();
    ASSERT_GT(pid, 0);
    expect_log(kNotOurs, LOG_WARNING, ++n);
    struct stat st;
    ASSERT_EQ(lstat(kSemFile, &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_nlink, 1u);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_EQ(ctl({"sem", "value"}).out, "1\n");
    EXPECT_TRUE(extend(digest_of(n)));
    EXPECT_EQ(testsupport::read_file(victim), "precious");
    ASSERT_EQ(stat(victim.c_str(), &st), 0);
    EXPECT_EQ(st.st_nlink, 1u);
    const auto aside = testsupport::moved_aside(kSemFile);
    if (what == "directory with an entry") {
      ASSERT_EQ(aside.size(), 1u);
      EXPECT_EQ(testsupport::read_file(aside[0] + "/entry"), "x");
    } else {
      EXPECT_TRUE(aside.empty());
    }
    for (const auto& a : aside) testsupport::remove_tree(a);
    kill(pid, SIGKILL);
    tallykit::wait_pid(pid, std::chrono::seconds(5));
    unlink(kSemFile);
    unlink(victim.c_str());
  }
}

// A start fails, as a second instance does, when the semaphore of a daemon
// that was killed is still there, when the name is taken again right after
// what was not ours was moved aside, or when that cannot move (a mount
// point).
TEST_F(TallyD, AStartThatCannotHaveTheSemaphoreFails) {
  struct Case {
    const char* what;
    const char* error;
    bool removal_tried;
  };
  const Case cases[] = {{"left by a killed daemon", "File exists", false},
                        {"taken again after its removal", "File exists", true},
                        {"mount point", "Device or resource busy", true}};
  int warned = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string what = c.what;
    std::map<std::string, std::string> env;
    struct stat before;
    if (what == "left by a killed daemon") {
      pid_t pid = start();
      kill(pid, SIGKILL);
      tallykit::wait_pid(pid, std::chrono::seconds(5));
    } else if (what == "taken again after its removal") {
      ASSERT_EQ(mkfifo(kSemFile, 0666), 0);
      env = tallykit::fault_env({{"FAULT_REPLANT", kSemFile}});
    } else {
      ASSERT_EQ(mkdir(kSemFile, 0777), 0);
      ASSERT_EQ(mount("planted", kSemFile, "tmpfs", 0, nullptr), 0);
    }
    ASSERT_EQ(lstat(kSemFile, &before), 0);
    std::string failure = std::string("Create messaging semaphore fails - ") + c.error;
    int failed = static_cast<int>(tallykit::find_log(failure).size());
    testsupport::RunOptions opts;
    opts.env = env;
    auto r = testsupport::run({TALLYD}, opts);
    EXPECT_EQ(r.status, 1);
    expect_log(failure, LOG_ERR, failed + 1);
    EXPECT_EQ(tallykit::find_log(kNotOurs).size(), static_cast<size_t>(warned += c.removal_tried));
    EXPECT_TRUE(tallykit::pids_of("tallyd").empty());
    struct stat after;
    ASSERT_EQ(lstat(kSemFile, &after), 0);
    if (what == "taken again after its removal") {
      EXPECT_TRUE(S_ISDIR(after.st_mode)) << "the name taken again is left to its taker";
    } else {
      EXPECT_EQ(after.st_ino, before.st_ino) << "left as it was";
    }
    if (what == "mount point") umount(kSemFile);
    testsupport::sh(std::string("rm -rf ") + kSemFile);
  }
}

TEST_F(TallyD, LinksTheThreadHandleLibrary) {
  auto r = testsupport::run({"readelf", "-d", TALLYD});
  ASSERT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("[libsorvek.so]"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("[libquillet.so]"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace tallyd_test
