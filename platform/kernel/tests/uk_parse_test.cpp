// The number parsers give the kernel's results: ukparse prints what
// kstrto*, simple_strto* and sscanf make of a table of awkward inputs, and
// the file must equal parse/parse_expected.txt, which Debian's kernel printed
// for the same module under qemu (the sample guest suite checks it there).
#include <fstream>
#include <sstream>

#include "uk_gtest.h"

namespace {

const std::string kModule = std::string(UK_MODULE_DIR) + "/ukparse.so";

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

class Parse : public uk_test::Fixture {};

TEST_F(Parse, TableMatchesTheRealKernel) {
  std::ifstream f(UKPARSE_EXPECTED);
  ASSERT_TRUE(f) << UKPARSE_EXPECTED;
  std::stringstream expected;
  expected << f.rdbuf();
  const std::vector<std::string> want = lines_of(expected.str());
  ASSERT_GT(want.size(), 1000u);

  ASSERT_EQ(uk_insmod(kModule.c_str(), ""), 0);
  std::vector<char> buf(1 << 20);
  const long n = uk_read_file("/proc/ukparse", buf.data(), buf.size());
  ASSERT_GT(n, 0);
  const std::vector<std::string> got = lines_of(std::string(buf.data(), static_cast<size_t>(n)));
  EXPECT_EQ(uk_rmmod("ukparse"), 0);

  ASSERT_EQ(got.size(), want.size());
  size_t differ = 0;
  for (size_t i = 0; i < want.size(); ++i) {
    if (got[i] != want[i] && ++differ <= 40) ADD_FAILURE() << "kernel: " << want[i] << "\nhere:   " << got[i];
  }
  EXPECT_EQ(differ, 0u);
}

}  // namespace
