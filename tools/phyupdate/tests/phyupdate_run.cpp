/*
 * Builds the firmware images and launch environments the tests use, starts the program, and turns
 * each finished run into an Outcome. A run empties the access log, launches the program with the
 * simulator preloaded, then reads the log back line by line beside the exit status and both
 * streams. All of it meets in one temporary directory per fixture. A second directory, for the
 * process manager, exists once launcher_env has been called.
 */
#include "phyupdate_run.h"

#include <sys/stat.h>

#include <random>
#include <sstream>

#include "procband.h"
#include "variables.h"

namespace phyupdate_test {

namespace {

// CRC-16/XMODEM, bit by bit (polynomial 0x1021, initial 0, no reflection).
std::uint16_t crc16(const std::string& bytes) {
  std::uint16_t crc = 0;
  for (unsigned char b : bytes) {
    // For the single byte 0x01 the register starts at 0x0100, seven shifts bring it to 0x8000, and
    // the eighth drops the top bit and leaves 0x1021.
    crc ^= static_cast<std::uint16_t>(b << 8);
    for (int i = 0; i < 8; ++i)
      crc = static_cast<std::uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
  }
  return crc;
}

}  // namespace

std::string random_bytes(std::size_t n, unsigned seed) {
  // The standard fixes the mt19937 sequence, so a seed gives the same bytes with any library.
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(gen());
  return s;
}

std::string with_trailer(const std::string& firmware) {
  const std::uint16_t crc = crc16(firmware);
  return firmware + static_cast<char>(crc >> 8) + static_cast<char>(crc & 0xFF);
}

std::size_t Outcome::count(const std::string& word) const {
  std::size_t n = 0;
  // The separator keeps a word from matching a longer one; the colon form is for "violation:"
  // lines.
  for (const auto& line : log) n += line.rfind(word + " ", 0) == 0 || line.rfind(word + ":", 0) == 0;
  return n;
}

PhyupdateTest::PhyupdateTest() : dir_(testsupport::make_temp_dir("phyupdate")) {}

PhyupdateTest::~PhyupdateTest() {
  testsupport::remove_tree(dir_);
  if (!manager_dir_.empty()) testsupport::remove_tree(manager_dir_);
}

std::string PhyupdateTest::write(const std::string& name, const std::string& bytes) {
  testsupport::write_file(path(name), bytes);
  return path(name);
}

testsupport::RunOptions PhyupdateTest::options(const std::map<std::string, std::string>& env,
                                               const std::vector<std::string>& unset) const {
  testsupport::RunOptions opts;
  opts.env = {{"LD_PRELOAD", MIISIM},
              {"MIISIM_LOG", path("miisim.log")},
              {"MIISIM_REGS", kVersionRegisters},
              // The preload comes before the sanitizer runtime.
              {"ASAN_OPTIONS", "verify_asan_link_order=0"}};
  // Applied after the defaults, so a test can replace MIISIM_REGS, for example.
  for (const auto& [k, v] : env) opts.env[k] = v;
  for (int i = 0; i < PROCBAND_VAR_COUNT; ++i) {
    const std::string name = procband::variable_name(i);
    if (!env.count(name)) opts.unset_env.push_back(name);
  }
  if (!env.count("PROCESS_ARGUMENTS")) opts.unset_env.push_back("PROCESS_ARGUMENTS");
  for (const auto& name : unset) opts.unset_env.push_back(name);
  opts.cwd = dir_;
  return opts;
}

Outcome PhyupdateTest::outcome(int status, const std::string& out, const std::string& err) const {
  Outcome result{status, out, err, {}};
  std::istringstream lines(testsupport::read_file(path("miisim.log")));
  for (std::string line; std::getline(lines, line);) result.log.push_back(line);
  return result;
}

Outcome PhyupdateTest::run(const std::vector<std::string>& args,
                       std::map<std::string, std::string> env, std::vector<std::string> unset) {
  // The simulator appends to its log, so lines of an earlier run in the same test would otherwise
  // be counted again.
  testsupport::write_file(path("miisim.log"), "");
  std::vector<std::string> argv{PHYUPDATE};
  argv.insert(argv.end(), args.begin(), args.end());
  const testsupport::RunResult r = testsupport::run(argv, options(env, unset));
  return outcome(r.status, r.out, r.err);
}

std::map<std::string, std::string> PhyupdateTest::launcher_env() {
  // Later calls reuse the directories. Until the first call manager_dir_ is empty and state_dir()
  // is just "/state".
  if (manager_dir_.empty()) {
    manager_dir_ = testsupport::make_temp_dir("phyupdate-manager");
    for (const char* sub : {"/score", "/state", "/trig"}) ::mkdir((manager_dir_ + sub).c_str(), 0755);
  }
  return {{"LAUNCHED_BY_GORVU", "1"},
          {"PROCESS_SCOREBOARD_DIR", manager_dir_ + "/score"},
          {"PVQ_STATE_DIR", state_dir()},
          {"PROCESS_SENTINEL", "phyupdate"},
          {"TARGET_PROC_PATH", PHYUPDATE},
          {"HOLD_FAILURES", "3"},
          {"HOLD_INTERVAL", "60"}};
}

}  // namespace phyupdate_test
