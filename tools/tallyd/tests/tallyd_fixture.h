// The fixture of the tallyd tests: starts the real daemon, talks to it
// through tallyctl and reads its log lines with their levels.
#pragma once

#include <sys/types.h>
#include <syslog.h>

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tallykit.h"
#include "testsupport.h"

namespace tallyd_test {

using Digest = std::array<uint8_t, 64>;

// A digest different for every SEED.
Digest digest_of(unsigned seed);
std::string hex_of(const Digest& d);
// One 320-byte data file record.
std::string record(const std::string& name, const Digest& d);
// tallyctl's line for a received message.
std::string message_line(unsigned command, const Digest& d);

constexpr char kDataFile[] = "/tmp/package_qiv_sums";
constexpr char kSemFile[] = "/dev/shm/sem.tallyd_msg_sem";

class TallyD : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Starts tallyd (with ENV added), checks the parent's status 0 and waits
  // until the semaphore is posted; the daemon's pid.
  pid_t start(const std::map<std::string, std::string>& env = {});
  // Runs tallyctl with ARGS.
  testsupport::RunResult ctl(const std::vector<std::string>& args);
  // Extends with D; true when the ack {4, zero digest} came.
  bool extend(const Digest& d);
  // SIGHUP, then a get: every line tallyctl printed.
  std::string hup_and_get(const Digest& get_digest = {});
  void wait_for_log_or_fail(const std::string& text);
  // Waits for the daemon to end; its status or -1.
  int wait_daemon(int seconds = 5);
  bool sem_exists() const;
  bool alive() const;
  // Waits for a line holding TEXT and expects it at LEVEL.
  void expect_log(const std::string& text, int level, int count = 1);

  pid_t daemon_ = -1;
};

}  // namespace tallyd_test
