// The fixture of the tallyd tests.
#include "tallyd_fixture.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <thread>

namespace tallyd_test {

// The fill repeats every 256 seeds, so the first two bytes carry the seed's low 16 bits: seeds
// below 65536 give distinct digests. Seed 1 gives 1, 0, then 1 * 37 + 2 * 3 + 1 = 44.
Digest digest_of(unsigned seed) {
  Digest d;
  for (size_t i = 0; i < d.size(); ++i) d[i] = static_cast<uint8_t>(seed * 37 + i * 3 + 1);
  d[0] = static_cast<uint8_t>(seed);
  d[1] = static_cast<uint8_t>(seed >> 8);
  return d;
}

std::string hex_of(const Digest& d) { return tallykit::hex(d); }

// NAME may be up to 256 bytes; a shorter one is padded with NULs, and one of 256 leaves no NUL
// before the digest.
std::string record(const std::string& name, const Digest& d) {
  std::string r(320, '\0');
  r.replace(0, name.size(), name);
  r.replace(256, 64, reinterpret_cast<const char*>(d.data()), 64);
  return r;
}

std::string message_line(unsigned command, const Digest& d) {
  return std::to_string(command) + " " + hex_of(d) + "\n";
}

void TallyD::SetUp() {
  SKIP_UNLESS_NSRUN();
  // A daemon orphaned by its parent's exit is then reparented to the test, so wait_pid can collect
  // its status.
  tallykit::become_subreaper();
}

void TallyD::TearDown() {
  for (pid_t pid : tallykit::pids_of("tallyd")) {
    kill(pid, SIGKILL);
    tallykit::wait_pid(pid, std::chrono::seconds(5));
  }
}

pid_t TallyD::start(const std::map<std::string, std::string>& env) {
  tallykit::Child parent({TALLYD}, env);
  // The parent is reaped before the lookup; until then it would count as a second tallyd.
  EXPECT_EQ(parent.wait(), 0) << "the parent exits 0 at once";
  auto ready = ctl({"wait-ready", "5"});
  EXPECT_EQ(ready.status, 0) << ready.err;
  auto pids = tallykit::pids_of("tallyd");
  EXPECT_EQ(pids.size(), 1u);
  daemon_ = pids.empty() ? -1 : pids[0];
  return daemon_;
}

testsupport::RunResult TallyD::ctl(const std::vector<std::string>& args) {
  std::vector<std::string> argv{tallykit::tallyctl_path()};
  argv.insert(argv.end(), args.begin(), args.end());
  return testsupport::run(argv);
}

bool TallyD::extend(const Digest& d) {
  auto r = ctl({"extend", hex_of(d)});
  return r.status == 0 && r.out == message_line(4, Digest{}) + "closed\n";
}

std::string TallyD::hup_and_get(const Digest& get_digest) {
  kill(daemon_, SIGHUP);
  // The log line shows that the signal was taken in before the get is sent.
  wait_for_log_or_fail("Receive signal 1 sighup_rcvd 1");
  return ctl({"get", hex_of(get_digest)}).out;
}

void TallyD::wait_for_log_or_fail(const std::string& text) {
  EXPECT_FALSE(tallykit::wait_for_log(text).empty()) << "no log line: " << text;
}

int TallyD::wait_daemon(int seconds) {
  auto status = tallykit::wait_pid(daemon_, std::chrono::seconds(seconds));
  return status ? *status : -1;
}

bool TallyD::sem_exists() const {
  struct stat st;
  return stat(kSemFile, &st) == 0;
}

bool TallyD::alive() const {
  if (daemon_ <= 0) return false;
  std::string stat = testsupport::sh("cat /proc/" + std::to_string(daemon_) + "/stat 2>/dev/null").out;
  // The process name in parentheses may itself hold ") ", so the last one marks its end; the state
  // letter follows, and a zombie counts as dead.
  size_t close = stat.rfind(") ");
  return close != std::string::npos && stat[close + 2] != 'Z';
}

void TallyD::expect_log(const std::string& text, int level, int count) {
  auto lines = tallykit::wait_for_log(text, count);
  ASSERT_GE(static_cast<int>(lines.size()), count) << "missing log line: " << text;
  for (const auto& l : lines) {
    EXPECT_EQ(l.level(), level) << l.text;
    // Clearing the low three bits drops the level and leaves the facility: LOG_USER | LOG_ERR is
    // 11, and 11 & ~7 is 8, LOG_USER.
    EXPECT_EQ(l.priority & ~7, LOG_USER) << l.text;
  }
}

}  // namespace tallyd_test
