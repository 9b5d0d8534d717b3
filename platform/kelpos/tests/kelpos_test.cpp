// The option parser against a table shaped like a tool's, and the assertion.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "kelpos.h"

namespace {

// Runs the parser on small argument vectors and checks its result, the per-letter state and the
// text it prints. Args builds a writable, null-ended argv, parse feeds it to the library with this
// table, and the queries are then compared with the expected values. The parsed state is shared by
// the process, so each test parses before it queries. Paths that end the process run as death
// tests.
constexpr kelpos_option kTable[] = {
    {'d', "debug level", KELPOS_OPT_VALUE, 0, 0},
    {'f', "firmware file", KELPOS_OPT_VALUE, 0, 0},
    {'V', "firmware version", KELPOS_OPT_FLAG, 0, 0},
    {'*', nullptr, KELPOS_OPT_END, 0, 0},
};
// Letter indexes: 'd' is 3, 'f' is 5, and 'V' is 26 + 21 = 47.
constexpr int kD = 3, kF = 5, kV = 47;

// Owns the strings that argv points into. Copying is disabled because a copied argv would still
// point into the source object's strings.
struct Args {
  Args(std::initializer_list<const char*> list) : Args(std::vector<const char*>(list)) {}
  explicit Args(const std::vector<const char*>& list) {
    for (const char* s : list) text.emplace_back(s);
    // Pointers are taken only after all strings are in place: growing the vector moves them, and a
    // short string keeps its characters inside the object.
    for (auto& s : text) argv.push_back(s.data());
    argv.push_back(nullptr);
  }
  Args(const Args&) = delete;
  Args& operator=(const Args&) = delete;
  // Leaves out the closing null pointer, as main's argc does.
  int argc() const { return static_cast<int>(argv.size()) - 1; }
  std::vector<std::string> text;
  std::vector<char*> argv;
};

// One command line with the expected return value, set flags and option values; a null value means
// none is expected.
struct Case {
  std::vector<const char*> args;
  int result;
  bool d, f, v;
  const char* dValue;
  const char* fValue;
};

int parse(Args& a) { return kelpos_process_options(a.argc(), a.argv.data(), kTable); }

TEST(KelposTest, ParsesShortOptionsByLetterIndex) {
  const Case cases[] = {
      {{"tool"}, 0, false, false, false, nullptr, nullptr},
      {{"tool", "-f", "x", "-V", "-d", "3"}, 0, true, true, true, "3", "x"},
      {{"tool", "-fimage.bin"}, 0, false, true, false, nullptr, "image.bin"},
      {{"tool", "-Vf", "a"}, 0, false, true, true, nullptr, "a"},
      {{"tool", "-f", "-V"}, 0, false, true, false, nullptr, "-V"},  // a value may start with '-'
      {{"tool", "-f", "a", "-f", "b"}, 0, false, true, false, nullptr, "b"},
      {{"tool", "-V", "--", "-f", "x"}, 0, false, false, true, nullptr, nullptr},
      {{"tool", "operand", "-V"}, 0, false, false, false, nullptr, nullptr},
      {{"tool", "-x", "-V"}, -1, false, false, true, nullptr, nullptr},
      {{"tool", "-"}, 0, false, false, false, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    // Must live until the value checks below, because the parser returns pointers into these
    // strings.
    Args a(c.args);
    std::string line;
    for (const char* s : c.args) line += std::string(s) + " ";
    SCOPED_TRACE(line);
    testing::internal::CaptureStderr();
    EXPECT_EQ(parse(a), c.result);
    const std::string err = testing::internal::GetCapturedStderr();
    // Ties messages to failure both ways: a successful parse prints nothing on standard error, a
    // failed one prints something.
    EXPECT_EQ(err.empty(), c.result == 0) << err;
    EXPECT_EQ(boption_is_set(kD), c.d);
    EXPECT_EQ(boption_is_set(kF), c.f);
    EXPECT_EQ(boption_is_set(kV), c.v);
    // Compares the text and also accepts null on both sides, which plain string comparison would
    // not.
    EXPECT_STREQ(boption_get_val(kD), c.dValue);
    EXPECT_STREQ(boption_get_val(kF), c.fValue);
    EXPECT_EQ(boption_get_val(kV), nullptr);  // a flag carries no value
  }
}

TEST(KelposTest, UnknownOptionNamesItAndPrintsUsage) {
  Args a{"/usr/bin/tool", "-q"};
  testing::internal::CaptureStderr();
  EXPECT_EQ(parse(a), -1);
  const std::string err = testing::internal::GetCapturedStderr();
  // The directory part of argv[0] is dropped in the message.
  EXPECT_NE(err.find("tool: unknown option -q"), std::string::npos) << err;
  EXPECT_NE(err.find("Usage: tool"), std::string::npos) << err;
  // "<value>" has 7 characters in a column of 8, and the separator adds one more, hence two
  // blanks.
  EXPECT_NE(err.find("-f <value>  firmware file"), std::string::npos) << err;
}

size_t occurrences(const std::string& text, const std::string& word) {
  size_t n = 0;
  // Searching resumes one character after each match, so overlapping matches would count too.
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
  return n;
}

// Several unknown letters, or an unknown long option, give one message each
// and the usage once.
TEST(KelposTest, UsageIsPrintedOnceAfterEveryUnknownOption) {
  struct Case {
    std::vector<const char*> args;
    size_t messages;
  } const cases[] = {
      {{"tool", "-xyz"}, 3},
      {{"tool", "--verbose"}, 1},
      {{"tool", "-q", "-V", "--nope"}, 2},
  };
  for (const Case& c : cases) {
    Args a(c.args);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(parse(a), -1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // "-xyz" gives three messages because a bad letter does not end its group, while a long option
    // counts once as a whole word.
    EXPECT_EQ(occurrences(err, "unknown option"), c.messages) << err;
    EXPECT_EQ(occurrences(err, "Usage: tool"), 1u) << err;
  }
}

TEST(KelposTest, HelpPrintsTheUsageOnceOnStandardOutput) {
  Args a{"tool", "-V", "--help", "-f", "x"};
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_EQ(parse(a), KELPOS_HELP);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(occurrences(out, "Usage: tool"), 1u) << out;
  // A flag leaves the value column blank: 8 blanks plus a separator on each side make 10.
  EXPECT_NE(out.find("-V          firmware version"), std::string::npos) << out;
  EXPECT_EQ(boption_is_set(kF), 0) << "parsing stops at the request";
}

TEST(KelposTest, IndexesOutsideTheLettersAreNeverSet) {
  Args a{"tool", "-V"};
  EXPECT_EQ(parse(a), 0);
  // 52 is the first index past 'Z', which is 51.
  for (int index : {-1, 52, 1000}) {
    EXPECT_EQ(boption_is_set(index), 0) << index;
    EXPECT_EQ(boption_get_val(index), nullptr) << index;
  }
}

TEST(KelposTest, NewParseForgetsThePreviousOne) {
  Args first{"tool", "-f", "x"};
  parse(first);
  // No options here, so anything still set would come from the first parse.
  Args second{"tool"};
  parse(second);
  EXPECT_EQ(boption_is_set(kF), 0);
  EXPECT_EQ(boption_get_val(kF), nullptr);
}

TEST(KelposDeathTest, MissingValuePrintsUsageAndEndsTheProcess) {
  Args alone{"tool", "-f"};
  // The parse runs in a child process, so its exit does not end the test run. The (.|\n)* lets the
  // pattern span the lines between message and usage.
  EXPECT_EXIT(parse(alone), testing::ExitedWithCode(2), "-f needs a value(.|\n)*Usage: tool");
  // The value is missing after an accepted flag, so earlier progress does not prevent the exit.
  Args last{"tool", "-V", "-d"};
  EXPECT_EXIT(parse(last), testing::ExitedWithCode(2), "-d needs a value(.|\n)*Usage: tool");
}

TEST(KelposDeathTest, AssertionNamesExpressionFileAndLineAndAborts) {
  EXPECT_DEATH(bassert("opt", "tool.c", 188), "Assertion failed: opt, file tool.c, line 188");
}

}  // namespace
