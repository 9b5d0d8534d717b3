// Runs phyupdate with libmiisim preloaded, in a temporary directory, and
// collects its output and the simulated PHY's access log.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "testsupport.h"

namespace phyupdate_test {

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
  // A file in the temporary directory.
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  std::string write(const std::string& name, const std::string& bytes);

  std::string dir_;
};

}  // namespace phyupdate_test
