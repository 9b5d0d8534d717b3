// How a configure of the project treats the key storages: a product's files
// are checked by size, and a release build that carries the generated test
// storages says so.  Each row configures afresh in a temporary build tree.
#include <cstdio>

#include "vouchkit_runner.h"

namespace {

const char* kWarning = "this build carries generated test key storages";

struct Configured {
  int status;
  std::string output;
};

// CMake wraps its messages: compare with every run of white space as one space.
std::string one_line(const std::string& text) {
  std::string out;
  for (char c : text) {
    bool space = c == ' ' || c == '\n' || c == '\t';
    if (!space) out += c;
    else if (!out.empty() && out.back() != ' ') out += ' ';
  }
  return out;
}

Configured configure(const std::string& build, const std::vector<std::string>& options) {
  std::vector<std::string> argv{"cmake", "-S", testsupport::source_dir(), "-B", build, "-G", "Ninja"};
  argv.insert(argv.end(), options.begin(), options.end());
  auto r = testsupport::run(argv);
  return {r.status, one_line(r.out + r.err)};
}

// A directory of product storage files of the right sizes.
std::string product_storages(const std::string& dir) {
  testsupport::sh("mkdir -p '" + dir + "'");
  for (const char* name : {"evantr_primary", "evantr_revocation", "evantr_backup", "cs_primary",
                           "cs_revocation", "cs_backup", "base_image_env"})
    testsupport::write_file(dir + "/" + name,
                            testsupport::read_file(vouch_test::storage_files_dir() + "/" + name));
  return dir;
}

TEST(KeyStorageConfigure, Table) {
  std::string tmp = testsupport::make_temp_dir("storage-configure");
  std::string complete = product_storages(tmp + "/complete");
  std::string short_one = product_storages(tmp + "/short");
  std::string backup = testsupport::read_file(short_one + "/evantr_backup");
  testsupport::write_file(short_one + "/evantr_backup", backup.substr(0, backup.size() - 1));

  struct Row {
    const char* what;
    std::vector<std::string> options;
    bool succeeds;
    std::string expect;      // text the output must hold ("" for none)
    bool warns;
  } rows[] = {
      {"product files, one a byte short", {"-DVOUCH_KEY_STORAGE_DIR=" + short_one}, false,
       short_one + "/evantr_backup is 1119 bytes; evantr_backup must be 1120 bytes", false},
      {"release without product files", {"-DCMAKE_BUILD_TYPE=Release"}, true, "", true},
      {"release with product files",
       {"-DCMAKE_BUILD_TYPE=Release", "-DVOUCH_KEY_STORAGE_DIR=" + complete}, true, "", false},
      {"default build type without product files", {"-DCMAKE_BUILD_TYPE=RelWithDebInfo"}, true, "",
       false},
  };
  int n = 0;
  for (const auto& row : rows) {
    auto c = configure(tmp + "/build" + std::to_string(n++), row.options);
    EXPECT_EQ(c.status == 0, row.succeeds) << row.what << "\n" << c.output;
    if (!row.expect.empty()) {
      EXPECT_NE(c.output.find(row.expect), std::string::npos) << row.what << "\n" << c.output;
    }
    EXPECT_EQ(c.output.find(kWarning) != std::string::npos, row.warns) << row.what << "\n" << c.output;
  }
  testsupport::remove_tree(tmp);
}

}  // namespace
