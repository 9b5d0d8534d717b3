// The library's dynamic symbol table, its result texts, its printers and
// debug classes, its user error line and its file wrappers.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>
#include <vector>

#include "stdout_capture.h"
#include "testsupport.h"
#include "vectors.h"

namespace {

// The two sets of names are compared for equality, so an export that is not on the list fails here
// just as a listed name that has gone missing does.
TEST(Exports, ExactlyTheListedNames) {
  EXPECT_EQ(testsupport::exported_symbols(VOUCH_SO), testsupport::export_list(EXPORTS_LIST));
  // The status of the pipeline is that of grep, which is 0 when a NEEDED entry names libsorvek.
  // Should readelf itself fail, grep gets no match and the check fails too.
  EXPECT_TRUE(testsupport::sh("readelf -d " VOUCH_SO " | grep -q 'NEEDED.*libsorvek'").status == 0)
      << "libvouch must carry its link to libsorvek";
}

TEST(ErrorTexts, TableEdgesAndFallback) {
  // The rows sit at the edges of the table: 91 is the last code with a text of its own, 92 the
  // first that falls back. 0xFFFFFFFF is what -1 turns into as an unsigned code, so a lookup that
  // tested the upper bound on a signed value would index in front of the table.
  struct { unsigned code; const char* text; } rows[] = {
      {0, "No error"},
      {3, "Invalid paramter value passed by caller"},
      {19, "Digital signature verification failure"},
      {64, "SHA512 self test failure"},
      {65, "RSA self test error"},
      {66, "RSA self test verify error"},
      {69, "Dupicate keys are found in the key storage"},
      {91, "Vaultor/Tessel keys read failure."},
      {92, "Unknown error code"},
      {0xFFFFFFFF, "Unknown error code"},
  };
  for (auto& r : rows) EXPECT_STREQ(code_sign_decode_error_string(r.code), r.text) << r.code;
}

using vouch_test::captured;

TEST(Printers, PrintHashLayout) {
  // The break that print_hash puts after a full row of 16 bytes: a line feed and the indent of the
  // next row.
  const std::string pad = "\n                      ";
  EXPECT_EQ(captured([] {
              unsigned char b[17];
              // Steps of 15 make a byte's place readable from its value: byte 15 is 225, e1, and
              // closes the first row, while byte 16 is 240, f0, and stands alone on the second.
              for (int i = 0; i < 17; ++i) b[i] = static_cast<unsigned char>(i * 15);
              print_hash(b, 17);
            }),
            "000f1e2d3c4b5a69788796a5b4c3d2e1" + pad + "f0");
  // The break follows a row as soon as it is full, even when no byte is left. So 64 bytes give
  // four rows and four breaks with the last one trailing, whereas the 17 bytes above end without
  // one.
  EXPECT_EQ(captured([] {
              unsigned char b[64] = {};
              print_hash(b, 64);
            }),
            std::string(32, '0') + pad + std::string(32, '0') + pad + std::string(32, '0') + pad +
                std::string(32, '0') + pad);
  EXPECT_EQ(captured([] { print_hash(nullptr, 0); }), "");
}

TEST(Printers, TraceIsCutAt1023Characters) {
  // The result is the number of characters printed: "x-7" and the line feed make 4. The inner
  // check runs inside the capture because the value exists only there.
  EXPECT_EQ(captured([] { EXPECT_EQ(cs_printf_trace("%s-%d\n", "x", 7), 4); }), "x-7\n");
  EXPECT_EQ(captured([] { cs_printf_trace("%s", std::string(1500, 'y').c_str()); }),
            std::string(1023, 'y'));
}

}  // namespace

// ---- debug classes -------------------------------------------------------

constexpr int kClasses[] = {1, 2, 4, 8, 16, 32, 64};

// The order matters, since the expected vectors of the switch test are written in it. It follows
// the mask bits upwards: 0x01 sets the first entry, 0x14 the third and fifth, and 0x48 reaches the
// fourth and seventh.
std::vector<int32_t> flags() {
  return {cs_debug_key,     cs_debug_envelope,   cs_debug_errors, cs_debug_verbose,
          cs_debug_show_cmd, cs_debug_revocation, cs_debug_install};
}

// The debug flags are globals of the library and would carry over from one case to the next in the
// same process. Clearing them on both sides gives a case a silent start and leaves nothing
// switched on behind it.
class DebugClasses : public testing::Test {
 protected:
  // 127 is the sum of the seven class bits 1 to 64, so this one call sets the seven flags to 0.
  void SetUp() override { cs_enable_debug_flag(127, 0); }
  void TearDown() override { cs_enable_debug_flag(127, 0); }
};

// Each case runs in a process of its own, so this reads the flags as loaded.
TEST(DebugClassesAtLoad, AllSilent) { EXPECT_EQ(flags(), std::vector<int32_t>(7, 0)); }

// The value is stored as it is in the flags whose bits are in the mask, and the other flags keep
// what they had. Mask 0x14 with value 5 gives two fives, not ones; 0x80 names no class and changes
// nothing; -1 has the seven bits set and so works like 127.
TEST_F(DebugClasses, SwitchSetsTheFlagsOfTheMaskBits) {
  struct Row {
    // Starting from ones tells a flag that was cleared from one that was left alone. Mask 0x48
    // with value 0 must turn entries four and seven to 0 and keep the other five at 1.
    bool all_on_before;
    int mask, value;
    std::vector<int32_t> expected;  // key, envelope, errors, verbose, show, revocation, install
  } rows[] = {
      {false, 0x01, 1, {1, 0, 0, 0, 0, 0, 0}},
      {false, 0x14, 5, {0, 0, 5, 0, 5, 0, 0}},
      {false, 0x40, -1, {0, 0, 0, 0, 0, 0, -1}},
      {false, 127, 1, {1, 1, 1, 1, 1, 1, 1}},
      {false, 0x80, 1, {0, 0, 0, 0, 0, 0, 0}},
      {true, 0x80, 0, {1, 1, 1, 1, 1, 1, 1}},
      {true, 0x48, 0, {1, 1, 1, 0, 1, 1, 0}},
      {true, 127, 0, {0, 0, 0, 0, 0, 0, 0}},
      {false, -1, 1, {1, 1, 1, 1, 1, 1, 1}},
  };
  for (const auto& r : rows) {
    // Brings the seven flags to a known state first, so a row does not depend on the one before
    // it.
    cs_enable_debug_flag(127, r.all_on_before ? 1 : 0);
    cs_enable_debug_flag(r.mask, r.value);
    EXPECT_EQ(flags(), r.expected) << "mask " << r.mask << " value " << r.value;
  }
}

TEST_F(DebugClasses, EachClassPrintsOnlyUnderItsOwnFlag) {
  // With the flags still as SetUp left them, no class may print.
  for (int c : kClasses)
    EXPECT_EQ(captured([c] { cs_debug_print(c, "class %d", c); }), "") << c;
  // cs_printf_trace is bound to no class and prints while the flags are 0.
  EXPECT_EQ(captured([] { cs_printf_trace("user %d", 1); }), "user 1");
  for (int on : kClasses) {
    // Without this the flag of the previous round would stay on, and its class would print where
    // silence is expected.
    cs_enable_debug_flag(127, 0);
    cs_enable_debug_flag(on, 1);
    // The full cross of seven flags and seven classes: 49 calls, of which the 7 with equal numbers
    // print.
    for (int c : kClasses)
      EXPECT_EQ(captured([c] { cs_debug_print(c, "class %d", c); }),
                c == on ? "class " + std::to_string(c) : "")
          << "flag " << on << " class " << c;
  }
}

TEST_F(DebugClasses, ValuesThatAreNotAClassPrintNothing) {
  // With the flags on, silence can come only from the class number itself.
  cs_enable_debug_flag(127, 1);
  // A class is matched as a whole number, not tested bit by bit. 3 is 1 + 2 and 127 is the sum of
  // the seven classes; both are good masks for the switch, yet neither is a class to print under.
  for (int c : {0, 3, 5, 127, 128, -1})
    EXPECT_EQ(captured([c] { cs_debug_print(c, "class %d", c); }), "") << c;
}

TEST_F(DebugClasses, LongExpansionIsCutAt1023Characters) {
  // Class 2 must be on, or the output would be empty and say nothing about the cut.
  cs_enable_debug_flag(2, 1);
  EXPECT_EQ(captured([] { cs_debug_print(2, "%s", std::string(2000, 'z').c_str()); }),
            std::string(1023, 'z'));
}

// Both classes print the same single line feed, so the rows count them: 8 or 4 alone gives one, 12
// gives two. The last row switches on the other five classes, 127 without 12, and expects nothing.
TEST_F(DebugClasses, MuteFunctionPrintsOnVerboseThenErrors) {
  struct Row {
    int mask;
    const char* expected;
  } rows[] = {{0, ""}, {8, "\n"}, {4, "\n"}, {12, "\n\n"}, {127 & ~12, ""}};
  for (const auto& r : rows) {
    cs_enable_debug_flag(127, 0);
    cs_enable_debug_flag(r.mask, 1);
    EXPECT_EQ(captured([] { env_dummy_warning_mute_function(); }), r.expected) << r.mask;
  }
}

// PrintHashLayout pins down the layout of print_hash itself, so equality is enough here. The
// lengths cover no bytes, a full row with one byte over, and full rows to the end.
TEST(Printers, TerminalHashLayoutEqualsTraceLayout) {
  unsigned char bytes[64];
  // Since 7 is odd, i * 7 keeps 64 different low bytes, and the XOR keeps them different. A
  // swapped or repeated byte therefore changes the output.
  for (int i = 0; i < 64; ++i) bytes[i] = static_cast<unsigned char>(0xA5 ^ (i * 7));
  for (unsigned n : {0u, 17u, 64u})
    EXPECT_EQ(captured([&] { ttyprint_hash(bytes, n); }), captured([&] { print_hash(bytes, n); }))
        << n;
}

// ---- user error line -----------------------------------------------------

TEST(Errmsg, GoldenLines) {
  // The wording is not uniform. Codes 20 and 21 have lines of their own without "%Error", and 51
  // has a full stop after the name where the general form has a colon. The general form takes its
  // text from the table that TableEdgesAndFallback checks.
  struct {
    // Signed here, so -1 can be passed; it ends in the same fallback text as 92.
    int code;
    const char* name;
    const char* text;
    const char* expected;
  } rows[] = {
      // without a caller's text
      {0, "a.bin", nullptr, "Digital signature successfully verified in file a.bin\n"},
      {4, "a.bin", nullptr, "%Error verifying a.bin: Digital signature is not present\n"},
      {19, "a.bin", nullptr, "%Error verifying a.bin: Digital signature verification failure\n"},
      {20, "a.bin", nullptr, "a.bin signed with special key will not be booted\n"},
      {21, "a.bin", nullptr, "a.bin booting not allowed.\n"},
      {29, "a.bin", nullptr, "%Error verifying a.bin: No valid keys found\n"},
      {51, "a.bin", nullptr,
       "%Error verifying a.bin. Envelope and key record key versions do not match\n"},
      {1, "a.bin", nullptr, "%Error verifying a.bin: General failure\n"},
      {3, "a.bin", nullptr, "%Error verifying a.bin: Invalid paramter value passed by caller\n"},
      {22, "a.bin", nullptr,
       "%Error verifying a.bin: Keys on the device are of an older version\n"},
      {45, "a.bin", nullptr,
       "%Error verifying a.bin: Unknown signature algorithm in signature envelope\n"},
      {91, "a.bin", nullptr, "%Error verifying a.bin: Vaultor/Tessel keys read failure.\n"},
      {92, "a.bin", nullptr, "%Error verifying a.bin: Unknown error code\n"},
      {-1, "a.bin", nullptr, "%Error verifying a.bin: Unknown error code\n"},
      // a null name is "software"
      {0, nullptr, nullptr, "Digital signature successfully verified in file software\n"},
      {21, nullptr, nullptr, "software booting not allowed.\n"},
      {92, nullptr, nullptr, "%Error verifying software: Unknown error code\n"},
      // a caller's text replaces every line but those of codes 0 and 4
      {0, "a.bin", "ignored", "Digital signature successfully verified in file a.bin\n"},
      {4, "a.bin", "ignored", "%Error verifying a.bin: Digital signature is not present\n"},
      {19, "a.bin", "key B failed", "%Error verifying a.bin: key B failed\n"},
      {22, "a.bin", "Keys on the device are of an older version (A < B)",
       "%Error verifying a.bin: Keys on the device are of an older version (A < B)\n"},
      {23, nullptr, "older key", "%Error verifying software: older key\n"},
      {92, "a.bin", "odd", "%Error verifying a.bin: odd\n"},
  };
  for (const auto& r : rows)
    EXPECT_EQ(captured([&] { cs_errmsg(r.code, r.name, r.text); }), r.expected) << "code " << r.code;
}

// ---- file wrappers -------------------------------------------------------

class FileWrappers : public DebugClasses {
 protected:
  // The lambdas given to captured() store their results in these members, which lets a case check
  // the output first and the values after it.
  int fd_ = -1;
  long long result_ = 0;
  // A copy of errno taken inside the capture, before the capture's own calls can change it.
  int errno_ = 0;
  std::string path_;

  void SetUp() override {
    // The base goes first, so the flags are clear before a wrapper is called.
    DebugClasses::SetUp();
    dir_ = testsupport::make_temp_dir("vouchio");
    file_ = dir_ + "/ten";
    // Ten bytes, each equal to its position. The sizes, the short counts and the text "456789" in
    // the cases below depend on this content.
    testsupport::write_file(file_, "0123456789");
  }
  void TearDown() override {
    testsupport::remove_tree(dir_);
    DebugClasses::TearDown();
  }
  std::string dir_, file_;
};

TEST_F(FileWrappers, OpenTracesAndKeepsErrno) {
  // Classes 4 and 8 together: the line about opening belongs to verbose, the line about the
  // failure to errors.
  cs_enable_debug_flag(4 | 8, 1);
  path_ = dir_ + "/missing";
  EXPECT_EQ(captured([&] {
              result_ = cs_open(path_.c_str(), O_RDONLY, 0);
              // The wrapper prints its error line after the failed open, and that print must not
              // disturb the errno its caller reads.
              errno_ = errno;
            }),
            "\nOpening file " + path_ + " with flags 0x0\ncs_open: Error opening file " + path_ +
                "(No such file or directory)");
  EXPECT_LT(result_, 0);
  EXPECT_EQ(errno_, ENOENT);

  path_ = file_;
  const std::string out = captured([&] { result_ = cs_open(path_.c_str(), O_RDWR, 0); });
  // Fatal, because the descriptor is closed twice below.
  ASSERT_GE(result_, 0);
  EXPECT_EQ(out, "\nOpening file " + file_ + " with flags 0x2\ncs_open: Opened file " + file_ +
                     " with fd=" + std::to_string(result_));
  EXPECT_EQ(cs_close(static_cast<int>(result_)), 0);
  // The number was released by the first close, so the second must pass on the failure of close()
  // and its EBADF.
  EXPECT_EQ(cs_close(static_cast<int>(result_)), -1);
  EXPECT_EQ(errno, EBADF);
}

TEST_F(FileWrappers, SizeOfFileDirectoryAndBadDescriptor) {
  cs_enable_debug_flag(4 | 8, 1);
  fd_ = open(file_.c_str(), O_RDONLY);
  EXPECT_EQ(captured([&] { result_ = cs_fd_get_size(fd_); }), "\ncs_fd_get_size:fstat succeeded");
  EXPECT_EQ(result_, 10);
  close(fd_);

  // fstat works on a directory as well, so the wrapper has to look at the file type to give -1 and
  // not the directory's own size.
  fd_ = open(dir_.c_str(), O_RDONLY | O_DIRECTORY);
  EXPECT_EQ(captured([&] { result_ = cs_fd_get_size(fd_); }),
            "\nError: Trying to find size of a directory");
  EXPECT_EQ(result_, -1);
  close(fd_);

  EXPECT_EQ(captured([&] {
              result_ = cs_fd_get_size(-1);
              errno_ = errno;
            }),
            "\ncs_fd_get_size:fstat failed with error(Bad file descriptor)");
  EXPECT_EQ(result_, -1);
  EXPECT_EQ(errno_, EBADF);
}

TEST_F(FileWrappers, ShortReadsAreTraced) {
  // Class 8 stays off, so a complete read is silent and any output is an error line.
  cs_enable_debug_flag(4, 1);
  char buffer[32];
  fd_ = open(file_.c_str(), O_RDONLY);
  EXPECT_EQ(captured([&] { result_ = cs_read(fd_, buffer, 4); }), "");
  EXPECT_EQ(result_, 4);
  // Four bytes are gone and six remain. The short count 6 comes back as the result, not as -1, and
  // the trace names both numbers.
  EXPECT_EQ(captured([&] { result_ = cs_read(fd_, buffer, 16); }),
            "\ncs_read: Error reading 16 bytes, actually read 6");
  EXPECT_EQ(result_, 6);
  EXPECT_EQ(std::string(buffer, 6), "456789");
  // Back to the start, or the next call would find the end of the file and read 0 bytes instead of
  // 10.
  ASSERT_EQ(cs_lseek(fd_, 0, SEEK_SET), 0);
  EXPECT_EQ(captured([&] { result_ = cs_read_until(fd_, buffer, 12); }),
            "\ncs_read_until: Error reading 12 bytes, actually read 10");
  EXPECT_EQ(result_, 10);
  close(fd_);
  EXPECT_EQ(captured([&] { result_ = cs_read(-1, buffer, 1); }),
            "\ncs_read: Error reading 1 bytes, actually read -1");
  EXPECT_EQ(result_, -1);
}

TEST_F(FileWrappers, NegativeSizeReadsNothing) {
  // Known filler: one changed letter would show that the buffer was written.
  char buffer[4] = {'k', 'k', 'k', 'k'};
  fd_ = open(file_.c_str(), O_RDONLY);
  EXPECT_EQ(cs_read_until(fd_, buffer, -1), -1);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(std::string(buffer, 4), "kkkk");
  // Plain lseek reads the position without the wrapper under test; 0 means that no byte was
  // consumed.
  EXPECT_EQ(lseek(fd_, 0, SEEK_CUR), 0);
  close(fd_);
}

TEST_F(FileWrappers, SeekFailuresAreTraced) {
  cs_enable_debug_flag(4, 1);
  fd_ = open(file_.c_str(), O_RDONLY);
  EXPECT_EQ(captured([&] { result_ = cs_lseek(fd_, 3, SEEK_SET); }), "");
  EXPECT_EQ(result_, 3);
  EXPECT_EQ(captured([&] {
              // A negative absolute position is refused by the system and leaves the file where it
              // stood.
              result_ = cs_lseek(fd_, -5, SEEK_SET);
              errno_ = errno;
            }),
            "\ncs_lseek: Error while performing lseek");
  EXPECT_EQ(result_, -1);
  EXPECT_EQ(errno_, EINVAL);
  // A position past INT_MAX cannot come back as an int.
  ASSERT_EQ(cs_lseek(fd_, INT_MAX, SEEK_SET), INT_MAX);
  EXPECT_EQ(captured([&] {
              // The position becomes 2147483648, one more than an int holds, and the wrapper turns
              // that into -1 with EOVERFLOW. A seek may go past the end, so the ten-byte file is
              // enough.
              result_ = cs_lseek(fd_, 1, SEEK_CUR);
              errno_ = errno;
            }),
            "\ncs_lseek: Error while performing lseek");
  EXPECT_EQ(result_, -1);
  EXPECT_EQ(errno_, EOVERFLOW);
  close(fd_);
  cs_fd_set_verbose(fd_, 1);
  cs_process_suspend();
}
