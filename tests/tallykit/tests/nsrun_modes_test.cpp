// tests/nsrun's modes for daemons and their logs: --pid, --syslog, --hide.
// Each case runs nsrun itself and checks the host is left as it was.
#include <sys/stat.h>
#include <unistd.h>

#include "testsupport.h"

using testsupport::run;

namespace {

// lstat looks at the link itself, so a dangling symlink still counts as existing. Any lstat
// failure reads as absent.
bool exists(const std::string& p) {
  struct stat st;
  return lstat(p.c_str(), &st) == 0;
}

// Runs `nsrun OPTIONS -- sh -c SCRIPT`. The "--" ends nsrun's own options, and the script stays
// one argument, so only the inner sh interprets it.
testsupport::RunResult nsrun(const std::vector<std::string>& options, const std::string& script) {
  std::vector<std::string> argv{testsupport::nsrun_path()};
  argv.insert(argv.end(), options.begin(), options.end());
  argv.insert(argv.end(), {"--", "sh", "-c", script});
  return run(argv);
}

TEST(NsrunSyslog, EachMessageLandsWithItsPriority) {
  SKIP_UNLESS_ROOT();
  bool host_log = exists("/dev/log");
  // The loop waits for the last message to reach the file before cat reads it. A priority is
  // facility * 8 + severity: user.debug is 1*8+7 = 15, daemon.err 3*8+3 = 27, user.warning 1*8+4 =
  // 12.
  auto r = nsrun({"--syslog", "/run/s.log"},
                 "logger -t tl -p user.debug 'first one' && "
                 "printf 'x\\ny' | logger -t tl -p daemon.err && "
                 "logger -t tl -p user.warning --socket-errors=on 'two\nlines' && "
                 "until grep -q two \"$NSRUN_SYSLOG\"; do sleep 0.01; done && "
                 "echo \"file=$NSRUN_SYSLOG\" && cat \"$NSRUN_SYSLOG\"");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("file=/run/s.log\n"), std::string::npos) << r.out;
  // logger sends one message per input line; the third carries a newline.
  for (const char* want : {"<15>", "<27>", "<12>"})
    EXPECT_NE(r.out.find(want), std::string::npos) << want << " in " << r.out;
  EXPECT_NE(r.out.find("tl: first one\n"), std::string::npos) << r.out;
  // The doubled backslash means the log must hold a backslash and an "n", so a message with a
  // newline still fills one line.
  EXPECT_NE(r.out.find("tl: two\\nlines\n"), std::string::npos) << r.out;
  EXPECT_EQ(exists("/dev/log"), host_log);
}

TEST(NsrunSyslog, DevHoldsOnlyTheBasicDevicesAndAPrivateShm) {
  SKIP_UNLESS_ROOT();
  std::string marker = "nsrun-syslog-" + std::to_string(getpid());
  auto r = nsrun({"--syslog", "/run/s.log"},
                 "ls -A /dev | tr '\\n' ' '; echo; head -c 4 /dev/zero | od -An -tx1; "
                 "stat -f -c %T /dev/shm; touch /dev/shm/" + marker + " && echo wrote");
  ASSERT_EQ(r.status, 0) << r.err;
  // tr turns the newline after each name into a space, hence the space before the newline that
  // echo adds.
  EXPECT_NE(r.out.find("fd log null shm stderr stdin stdout urandom zero \n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("00 00 00 00"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("tmpfs"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("wrote"), std::string::npos) << r.out;
  // The touch succeeded inside, so absence here shows that the two /dev/shm differ.
  EXPECT_FALSE(exists("/dev/shm/" + marker));
}

TEST(NsrunPid, FreshProcAndDaemonsDieWithTheCommand) {
  SKIP_UNLESS_ROOT();
  // A detached sleeper with a distinctive length stands in for a daemon.
  std::string length = testsupport::cat("9", std::to_string(getpid()), ".5");
  // With pid 1234 the sleeper is "sleep 91234.5". setsid and the redirections detach it from the
  // script's session and from the captured output.
  auto r = nsrun({"--pid"}, "setsid sleep " + length + " </dev/null >/dev/null 2>&1 & "
                            "echo pid=$$; ls /proc | grep -c '^[0-9]'");
  ASSERT_EQ(r.status, 0) << r.err;
  int pid = std::stoi(r.out.substr(r.out.find("pid=") + 4));
  int processes = std::stoi(r.out.substr(r.out.find('\n') + 1));
  // A new pid namespace numbers its processes from 1, and a /proc mounted for it lists no others,
  // so loose bounds are enough.
  EXPECT_LT(pid, 1000) << r.out;
  EXPECT_LT(processes, 10) << r.out;
  // pgrep exits nonzero when nothing matches; the unusual length keeps unrelated sleeps from
  // matching.
  auto after = run({"pgrep", "-f", "sleep " + length});
  EXPECT_NE(after.status, 0) << "the sleeper outlived the namespace: " << after.out;
}

TEST(NsrunHide, TheFileIsAbsentInsideOnly) {
  SKIP_UNLESS_ROOT();
  ASSERT_TRUE(exists("/etc/os-release"));
  // -e follows links and would also fail on a dangling one, so -L is tested too. The other two
  // checks show that the rest of /etc is still there.
  auto r = nsrun({"--hide", "/etc/os-release"},
                 "test ! -e /etc/os-release && test ! -L /etc/os-release && "
                 "test -s /etc/passwd && test -d /etc/ssl && echo hidden");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "hidden\n");
  EXPECT_TRUE(exists("/etc/os-release"));
}

TEST(NsrunModes, RefuseBadArguments) {
  SKIP_UNLESS_ROOT();
  for (auto args : std::vector<std::vector<std::string>>{
           {"--hide", "relative"}, {"--hide", "/etc/"}, {"--syslog"}, {"--hide", "/a/../b"}}) {
    args.insert(args.begin(), testsupport::nsrun_path());
    // A command is added only when the option has its value. A bare "--syslog" stays last, since
    // "true" would otherwise be taken as its path.
    if (args.size() > 2) args.push_back("true");
    auto r = run(args);
    EXPECT_EQ(r.status, 2) << args[1];
  }
}

}  // namespace
