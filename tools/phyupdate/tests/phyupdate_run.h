// Runs phyupdate with libmiisim preloaded, in a temporary directory, and
// collects its output and the simulated PHY's access log.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "testsupport.h"

namespace phyupdate_test {

// N bytes from a fixed seed.
std::string random_bytes(std::size_t n, unsigned seed);
// The firmware followed by its CRC-16/XMODEM, big-endian: an image the PHY
// programming library accepts.
std::string with_trailer(const std::string& firmware);

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
  std::vector<std::string> log;  // libmiisim's lines

  // Log lines starting with the word (socket, close, read, write, violation).
  std::size_t count(const std::string& word) const;
};

class PhyupdateTest : public testing::Test {
 protected:
  PhyupdateTest();
  ~PhyupdateTest() override;

  // PHY registers the version print reads: 1.2.52.4660.
  static constexpr const char* kVersionRegisters = "1e.0020=0x0102,1e.c885=0x0340,01.c41e=0x1234";

  Outcome run(const std::vector<std::string>& args, std::map<std::string, std::string> env = {},
          std::vector<std::string> unset = {});
  // How run starts the program: libmiisim preloaded with its log and the
  // version registers, in the temporary directory, without any launcher
  // variable of the caller; ENV is added, UNSET removed.
  testsupport::RunOptions options(const std::map<std::string, std::string>& env,
                                  const std::vector<std::string>& unset = {}) const;
  // The outcome of a run that ended, with the access log.
  Outcome outcome(int status, const std::string& out, const std::string& err) const;
  // A file in the temporary directory.
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  std::string write(const std::string& name, const std::string& bytes);

  // The process manager's variables for a start under the launcher, with no
  // prerequisite; its directories are made in a directory of their own.
  std::map<std::string, std::string> launcher_env();
  std::string state_dir() const { return manager_dir_ + "/state"; }
  std::string manager_path(const std::string& name) const { return manager_dir_ + "/" + name; }

  std::string dir_;

 private:
  std::string manager_dir_;
};

}  // namespace phyupdate_test
