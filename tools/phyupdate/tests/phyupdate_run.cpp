#include "phyupdate_run.h"

#include <sstream>

namespace phyupdate_test {

std::size_t Outcome::count(const std::string& word) const {
  std::size_t n = 0;
  for (const auto& line : log) n += line.rfind(word + " ", 0) == 0 || line.rfind(word + ":", 0) == 0;
  return n;
}

PhyupdateTest::PhyupdateTest() : dir_(testsupport::make_temp_dir("phyupdate")) {}

PhyupdateTest::~PhyupdateTest() { testsupport::remove_tree(dir_); }

std::string PhyupdateTest::write(const std::string& name, const std::string& bytes) {
  testsupport::write_file(path(name), bytes);
  return path(name);
}

Outcome PhyupdateTest::run(const std::vector<std::string>& args,
                       std::map<std::string, std::string> env, std::vector<std::string> unset) {
  const std::string log = path("miisim.log");
  testsupport::write_file(log, "");
  testsupport::RunOptions opts;
  opts.env = {{"LD_PRELOAD", MIISIM},
              {"MIISIM_LOG", log},
              {"MIISIM_REGS", kVersionRegisters},
              // The preload comes before the sanitizer runtime.
              {"ASAN_OPTIONS", "verify_asan_link_order=0"}};
  for (auto& [k, v] : env) opts.env[k] = v;
  opts.unset_env = {"LAUNCHED_BY_GORVU", "PROCESS_UNDER_DEBUGGER"};
  for (auto& name : unset) opts.unset_env.push_back(name);
  opts.cwd = dir_;
  std::vector<std::string> argv{PHYUPDATE};
  argv.insert(argv.end(), args.begin(), args.end());
  const testsupport::RunResult r = testsupport::run(argv, opts);
  Outcome result{r.status, r.out, r.err, {}};
  std::istringstream lines(testsupport::read_file(log));
  for (std::string line; std::getline(lines, line);) result.log.push_back(line);
  return result;
}

}  // namespace phyupdate_test
