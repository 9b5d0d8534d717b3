// testsupport::run feeds standard input while it collects the output.
#include "testsupport.h"

namespace {

// More than a pipe holds, so the writer has to wait for the reader.
const std::string kBigInput(1 << 20, 'x');

TEST(Run, InputLargerThanAPipeComesBackThroughCat) {
  testsupport::RunOptions opts;
  opts.input = kBigInput;
  auto r = testsupport::run({"cat"}, opts);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.size(), kBigInput.size());
  EXPECT_EQ(r.out, kBigInput);
}

TEST(Run, CommandThatIgnoresItsInputDoesNotKillTheTest) {
  testsupport::RunOptions opts;
  opts.input = kBigInput;
  for (const char* cmd : {"true", "false"}) {
    auto r = testsupport::run({cmd}, opts);
    EXPECT_EQ(r.status, cmd[0] == 't' ? 0 : 1) << cmd;
  }
  EXPECT_EQ(testsupport::sh("head -c 3", opts).out, "xxx");
}

}  // namespace
