// vouchimage run as a program, with the verification stub and the log
// capture preloaded: the header walk, the exit statuses, the log lines and
// the measurement records of a verified package.
#include <fcntl.h>
#include <semaphore.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <syslog.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <functional>
#include <optional>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "fake_tally.h"
#include "measurement/measurement_records.h"
#include "measurement/tally_msg.h"
#include "planted.h"
#include "tallykit.h"
#include "testsupport.h"

namespace {

// Builds package files byte by byte, runs vouchimage on them as a child process and compares its
// exit status, output, log lines and verification calls with exact expectations. The helpers
// package and envelope make the bytes, the fixture's run starts the program with the preloads and
// reads their two log files back into a RunLog, and the tests assert on that. The measurement data
// file, the database and the tally semaphore have fixed names outside the fixture's temporary
// directory, so tests that depend on their state unlink or create them before the run. In the
// header walk an error code e is seen as exit status 256 - e, so 13 gives 243.
const char kUnsigned[] = "\nUnsigned package found ... ";
const char kCorrupted[] = "\nCorrupted Header found during verification";

// One type-length-value entry as package() lays it out: 4 bytes of type, 4 bytes of length, then
// the value.
struct Tlv {
  uint32_t type;
  std::string value;
  // The field is 64 bits wide so that -1 can mean "use the value's size" while any 32-bit length,
  // even one above 2^31, can still be forced. The length 301 over the one-byte value "x" is such a
  // lie.
  int64_t length = -1;  // the length field, when not the value's size
};

// Writes V most significant byte first: the shift is 24 for i = 0 and 0 for i = 3. The four bytes
// at AT must already exist, because the string is indexed and not grown.
void put_be32(std::string& bytes, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(v >> (24 - 8 * i));
}

// A package of SIZE bytes (at least the header) with HEADER_LENGTH at 64 and
// the TLVs from offset 144, each padded to a multiple of 4.
std::string package(uint32_t header_length, const std::vector<Tlv>& tlvs, size_t size = 0) {
  // The header stays zero except for the length field, so the tests set nothing else in it.
  std::string bytes(144, '\0');
  put_be32(bytes, 64, header_length);
  for (const auto& t : tlvs) {
    // The offset is taken before the resize, since it is where this entry's type goes; the 8 bytes
    // must exist before put_be32 fills them.
    size_t at = bytes.size();
    bytes.resize(at + 8);
    put_be32(bytes, at, t.type);
    put_be32(bytes, at + 4, t.length >= 0 ? static_cast<uint32_t>(t.length) : static_cast<uint32_t>(t.value.size()));
    bytes += t.value;
    // Rounds the end up to a multiple of 4. A 5-byte value at 144 ends at 144 + 8 + 5 = 157, which
    // becomes 160, the start of the next entry.
    bytes.resize((bytes.size() + 3) & ~size_t{3});
  }
  // SIZE can only lengthen the package. A header length beyond the end of the file therefore comes
  // from HEADER_LENGTH alone, as with 200 in a package of 180 bytes.
  if (bytes.size() < size) bytes.resize(size);
  return bytes;
}

// An envelope value whose first 64 bytes (the stub's digest) derive from SEED.
std::string envelope(char seed, size_t length = 80) {
  std::string v(length, '\0');
  // Consecutive bytes from the seed make envelopes of different seeds differ in their first byte
  // already, so a digest found in a record tells which envelope it came from.
  for (size_t i = 0; i < length; ++i) v[i] = static_cast<char>(seed + i);
  return v;
}

using tallykit::hex;

struct LogLine {
  int level;
  std::string text;
  bool operator==(const LogLine&) const = default;
};

// Lets a failed comparison of log lines print the level and the text instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const LogLine& l) {
  return os << "{" << l.level << ", \"" << l.text << "\"}";
}

// A file that does not exist gives no lines. Since run() unlinks both logs first, a run that wrote
// neither shows up as empty lists and not as an error.
std::vector<std::string> lines_of(const std::string& path) {
  std::vector<std::string> out;
  std::istringstream in(access(path.c_str(), F_OK) == 0 ? testsupport::read_file(path) : "");
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// All that one run left behind. calls and log keep the order in which the lines were written, and
// the tests rely on that order.
struct RunLog {
  int status;
  std::string out, err;
  std::vector<std::string> calls;  // the stub's call log
  std::string openlog;             // the openlog call
  std::vector<LogLine> log;
  // The verify calls only.
  std::vector<std::string> verifies() const {
    std::vector<std::string> v;
    // rfind with position 0 can match only at the start, so this is a prefix test.
    for (const auto& c : calls)
      if (c.rfind("verify ", 0) == 0) v.push_back(c);
    return v;
  }
};

class Vouchimage : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip here leaves dir_ empty, and TearDown still runs after it, which is why TearDown
    // checks for the empty name before it removes a tree.
    if (!testsupport::inside_nsrun()) GTEST_SKIP() << "needs root: runs inside a private namespace";
    dir_ = testsupport::make_temp_dir("vimg");
  }
  void TearDown() override {
    if (!dir_.empty()) testsupport::remove_tree(dir_);
  }
  std::string write_package(const std::string& name, const std::string& bytes) {
    std::string p = dir_ + "/" + name;
    testsupport::write_file(p, bytes);
    return p;
  }
  // A sparse package of SIZE bytes holding PIECES at their offsets.
  std::string sparse_package(uint64_t size, const std::map<uint64_t, std::string>& pieces) {
    std::string p = dir_ + "/sparse.pkg";
    int fd = open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    EXPECT_GE(fd, 0);
    // The length is set without writing data, so nearly 2 GiB costs almost no disk space, and
    // whatever PIECES does not cover reads as zero bytes.
    EXPECT_EQ(ftruncate(fd, static_cast<off_t>(size)), 0);
    for (const auto& [at, bytes] : pieces)
      EXPECT_EQ(pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(at)),
                static_cast<ssize_t>(bytes.size()));
    close(fd);
    return p;
  }
  // Runs the program once and collects its traces. ENV is taken by value because the preload list
  // and the log paths are added to it; these override a caller's values, except LD_PRELOAD, which
  // is merged.
  RunLog run(const std::vector<std::string>& args, std::map<std::string, std::string> env = {}) {
    std::string calls = dir_ + "/calls", log = dir_ + "/log";
    // The logs of an earlier run in the same test must go, or their lines could be counted as this
    // run's.
    unlink(calls.c_str());
    unlink(log.c_str());
    std::string preload = VERIFY_STUB ":" SYSLOG_CAPTURE;
    // The caller's own preload goes last, so where two objects define the same function the stub
    // and the capture are found first.
    if (env.count("LD_PRELOAD")) preload += ":" + env["LD_PRELOAD"];
    env["LD_PRELOAD"] = preload;
    env["VSTUB_LOG"] = calls;
    env["SYSLOG_CAPTURE"] = log;
    // AddressSanitizer stops a program when its runtime is not first among the loaded libraries,
    // and the preloads come before it; this turns that check off.
    env["ASAN_OPTIONS"] = "verify_asan_link_order=0";
    std::vector<std::string> argv{VOUCHIMAGE};
    argv.insert(argv.end(), args.begin(), args.end());
    testsupport::RunOptions opts;
    opts.env = env;
    auto r = testsupport::run(argv, opts);
    RunLog out{r.status, r.out, r.err, lines_of(calls), "", {}};
    for (const auto& l : lines_of(log)) {
      // This line does not begin with a level number, so it has to be taken out before std::stoi
      // sees it.
      if (l.rfind("openlog ", 0) == 0) {
        out.openlog = l;
        continue;
      }
      std::string text;
      size_t sp = l.find(' ');
      for (size_t i = sp + 1; i < l.size(); ++i) {
        // Undoes the capture's escaping, which keeps each message on one line: backslash and n
        // become a newline, and a backslash before another character gives that character. A lone
        // backslash at the end of the line is kept.
        if (l[i] == '\\' && i + 1 < l.size()) {
          text += l[i + 1] == 'n' ? '\n' : l[i + 1];
          ++i;
        } else {
          text += l[i];
        }
      }
      // The text before the first space is the syslog level, so "3 sha2 self test failed" becomes
      // {LOG_ERR, "sha2 self test failed"}.
      out.log.push_back({std::stoi(l.substr(0, sp)), text});
    }
    return out;
  }
  std::string dir_;
};

// Spells a verify call the way the stub logs it. The operation and the hash size are fixed, so a
// run that passes others fails the comparison.
std::string verify_line(uint64_t size, uint64_t offset, uint64_t length, int verbose = 0) {
  return "verify size=" + std::to_string(size) + " offset=" + std::to_string(offset) +
         " length=" + std::to_string(length) + " verbose=" + std::to_string(verbose) +
         " operation=0x140 hash_size=64";
}

// The order counts: the SHA-2 test runs first, and its failure keeps the RSA test from being
// called.
const std::vector<std::string> kSelfTests = {"cs_sha2_self_test 0", "cs_self_test_rsa2048 0"};

// The program's links: libvouch and SQLite (whose calls are lib/measurement's,
// linked in), and libsorvek, which it does not call, kept past --as-needed.
TEST(VouchimageLinks, LibvouchSqliteAndTheThreadHandleLibrary) {
  auto r = testsupport::run({"readelf", "-d", VOUCHIMAGE});
  ASSERT_EQ(r.status, 0) << r.err;
  // The SQLite entry has no closing bracket so that a version suffix after .so still matches; the
  // other two names must match to the end.
  for (const char* lib : {"[libvouch.so]", "[libsqlite3.so", "[libsorvek.so]"})
    EXPECT_NE(r.out.find(lib), std::string::npos) << lib << "\n" << r.out;
}

TEST_F(Vouchimage, UsageWithoutPackage) {
  auto r = run({});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, std::string("usage : ") + VOUCHIMAGE + " <package_file_name> [debug|verbose]\n");
  // The arguments are checked before the self tests, so not even those are called.
  EXPECT_TRUE(r.calls.empty());
}

TEST_F(Vouchimage, FailedSelfTestsEndTheRunBeforeThePackage) {
  std::string p = write_package("x.pkg", package(144, {}));
  auto sha = run({p}, {{"VSTUB_SHA", "64"}});
  EXPECT_EQ(sha.status, 192);
  EXPECT_EQ(sha.calls, std::vector<std::string>{"cs_sha2_self_test 0"});
  EXPECT_EQ(sha.log, (std::vector<LogLine>{{LOG_ERR, "sha2 self test failed"}}));
  auto rsa = run({p}, {{"VSTUB_RSA", "66"}});
  // The status is 191 and not 256 - 66 = 190, so the value given in VSTUB_RSA does not reach the
  // exit status, whereas 192 above happens to equal 256 - 64.
  EXPECT_EQ(rsa.status, 191);
  EXPECT_EQ(rsa.calls, kSelfTests);
  EXPECT_EQ(rsa.log, (std::vector<LogLine>{{LOG_ERR, "rsa self test failed"}}));
}

// The file cases: status, the one log line (the slot holds the path).
TEST_F(Vouchimage, FilesThatCannotBeReadOrMapped) {
  std::string empty = write_package("empty.pkg", "");
  std::string directory = dir_ + "/d.pkg";
  ASSERT_EQ(mkdir(directory.c_str(), 0755), 0);
  struct Case {
    std::string path;
    int status;
    const char* line;
  };
  // An empty file and a directory share status 248, and only the log line tells them apart.
  const Case cases[] = {
      {dir_ + "/missing.pkg", 241, "File %s open failed\n"},
      {empty, 248, "File %s size is invalid\n"},
      {directory, 248, "File %s is a directory\n"},
      // sysfs gives its attributes a size of 4096 and refuses to map them.
      {"/sys/kernel/uevent_seqnum", 239, "File %s mmap failed\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto r = run({c.path});
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, "");
    std::string text = c.line;
    // The path is put in by hand; the newline that ends each message is part of the expected text.
    text.replace(text.find("%s"), 2, c.path);
    EXPECT_EQ(r.log, (std::vector<LogLine>{{LOG_ERR, text}}));
    // The self tests have already run when the file is refused, and no verify call follows.
    EXPECT_EQ(r.calls, kSelfTests);
  }
}

// The header walk: standard output, status, and the verify calls.
TEST_F(Vouchimage, HeaderWalk) {
  struct Case {
    const char* what;
    std::string bytes;
    // The stub's answers, one for each verify call in order: "19,0" fails the first envelope and
    // passes the second.
    const char* verify_results;
    std::string out;
    int status;
    std::vector<std::pair<uint64_t, uint64_t>> calls;  // offset, length
  };
  // The first entry starts at 144 with its value at 152. Its 80 bytes end at 232, where the second
  // entry starts, so that value is at 240. The two cases that use it show that both envelopes are
  // tried and that the last answer decides the status.
  std::string two_envelopes = package(400, {{12, envelope('a')}, {12, envelope('b')}}, 500);
  const Case cases[] = {
      {"143 bytes", std::string(143, '\0'), "", "", 243, {}},
      {"144 bytes, header length 144", package(144, {}), "", kUnsigned, 252, {}},
      {"header length 200 in 180 bytes", package(200, {}, 180), "", kCorrupted, 243, {}},
      {"TLV longer than the header", package(300, {{7, "x", 301}}, 400), "", "", 243, {}},
      {"TLVs without an envelope", package(300, {{7, "abcde"}, {9, "xyz"}}, 300), "", kUnsigned, 252, {}},
      {"length 5 advances 16 bytes", package(300, {{7, "abcde"}, {12, envelope('e')}}, 320), "0", "", 0,
       {{168, 80}}},
      {"bad then good envelope", two_envelopes, "19,0", "", 0, {{152, 80}, {240, 80}}},
      {"good then bad envelope", two_envelopes, "0,19", "", 237, {{152, 80}, {240, 80}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string p = write_package("walk.pkg", c.bytes);
    auto r = run({p}, {{"VSTUB_VERIFY", c.verify_results}});
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    std::vector<std::string> expect;
    for (auto [off, len] : c.calls) expect.push_back(verify_line(c.bytes.size(), off, len));
    EXPECT_EQ(r.verifies(), expect);
    ASSERT_FALSE(r.log.empty());
    // A verified package goes on to be measured and logs more lines, so its signature line is
    // looked for first and not last.
    if (c.status == 0) {
      EXPECT_EQ(r.log[0], (LogLine{LOG_INFO, p + ": Digital Signature Verified"}));
    } else {
      // Turns the exit status back into the error code: 252 gives 4, 243 gives 13 and 237 gives
      // 19. The whole text is compared for 4 and 13; for other codes only the part up to "error="
      // is.
      int code = 256 - c.status;
      const char* text = code == 4 ? "Digital signature is not present" : code == 13 ? "General failure" : nullptr;
      if (text)
        EXPECT_EQ(r.log.back(),
                  (LogLine{LOG_ERR, p + ": Digital Signature Verification Failed, error=" + text}));
      else
        EXPECT_EQ(r.log.back().text.rfind(p + ": Digital Signature Verification Failed, error=", 0), 0u);
      // A failed verification logs this line and nothing else, so no measurement was recorded.
      EXPECT_EQ(r.log.size(), 1u);
    }
  }
}

TEST_F(Vouchimage, PackagesOfTwoGigabytesAreRefusedWithoutOutput) {
  // 0x7FFFFFFF is 2^31 - 1, one byte short of 2 GiB and the largest value of a signed 32-bit
  // integer. The next test's 0x7FFFFF80 is still walked.
  std::string p = sparse_package(0x7FFFFFFF, {});
  auto r = run({p});
  EXPECT_EQ(r.status, 243);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.log, (std::vector<LogLine>{
                       {LOG_ERR, p + ": Digital Signature Verification Failed, error=General failure"}}));
}

// A header length just below 2^31 with TLV lengths that send the next start
// past 2^31: the walk must end there, not wrap.
TEST_F(Vouchimage, WalkOffsetsPastTwoGigabytesEndTheWalk) {
  const uint32_t h = 0x7FFFFF00;
  std::string head(144, '\0');
  put_be32(head, 64, h);
  std::string first(8, '\0'), second(8, '\0');
  put_be32(first, 0, 7);
  // The first entry starts at 144, so the next start is 144 + 8 + (h - 160) = h - 8, exactly where
  // the second entry is written.
  put_be32(first, 4, h - 160);
  put_be32(second, 0, 7);
  // The second entry's length is below h, so it does not fail as a TLV longer than the header
  // would. The next start is (h - 8) + 8 + (h - 16) = 2h - 16 = 0xFFFFFDF0, which is negative when
  // held in a signed 32-bit integer.
  put_be32(second, 4, h - 16);
  std::string p = sparse_package(0x7FFFFF80, {{0, head + first}, {h - 8, second}});
  auto r = run({p});
  EXPECT_EQ(r.status, 252);
  EXPECT_EQ(r.out, kUnsigned);
  EXPECT_TRUE(r.verifies().empty());
  // "runtime error" is how the undefined behaviour sanitizer reports a signed overflow, so a
  // sanitized build also fails on a wrap that happens to give the right status.
  EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << r.err;
}

TEST_F(Vouchimage, ModesSetTheVerboseFlagAndTheDebugClasses) {
  std::string bytes = package(300, {{12, envelope('m')}}, 300);
  std::string p = write_package("m.pkg", bytes);
  struct Case {
    const char* mode;
    int verbose;
    bool debug;
  };
  // The mode is compared with its case: "Debug" is accepted but changes nothing, while "debug"
  // sets the verbose flag as well as the debug classes.
  for (const Case& c : {Case{"debug", 1, true}, Case{"verbose", 1, false}, Case{"Debug", 0, false}}) {
    SCOPED_TRACE(c.mode);
    auto r = run({p, c.mode});
    EXPECT_EQ(r.status, 0);
    std::vector<std::string> expect;
    // The debug classes are set before the self tests, and the boot-up report comes last, after
    // the envelope has verified.
    if (c.debug) expect.push_back("cs_enable_debug_flag 127 1");
    expect.insert(expect.end(), kSelfTests.begin(), kSelfTests.end());
    expect.push_back(verify_line(bytes.size(), 152, 80, c.verbose));
    expect.push_back("report path=" + p + " length=80");
    EXPECT_EQ(r.calls, expect);
  }
}

TEST_F(Vouchimage, LogOpenedWithTheProgramNameCopiedToStandardError) {
  // A missing package is enough here, since the log is already open when that failure is reported.
  auto r = run({dir_ + "/missing.pkg"});
  EXPECT_EQ(r.openlog, std::string("openlog ") + VOUCHIMAGE + " " + std::to_string(LOG_CONS | LOG_PERROR) +
                           " " + std::to_string(LOG_USER));
}

// A path of 300 characters is opened whole and shown cut to 255.
TEST_F(Vouchimage, LongPathIsOpenedWholeAndLoggedCut) {
  std::string d = dir_ + "/";
  // Pads the directory's path to 200 characters. The path is split in two because a single file
  // name may have at most 255 bytes on Linux.
  d += std::string(200 - d.size(), 'd');
  ASSERT_EQ(mkdir(d.c_str(), 0755), 0);
  // 200 characters, a slash and 99 more make 300.
  std::string p = d + "/" + std::string(299 - d.size(), 'p');
  ASSERT_EQ(p.size(), 300u);
  testsupport::write_file(p, package(144, {}));
  auto r = run({p});
  // 252 means that the header was read, so the whole path was opened; a cut path would name no
  // file and give 241.
  EXPECT_EQ(r.status, 252);
  EXPECT_EQ(r.log, (std::vector<LogLine>{{LOG_ERR, p.substr(0, 255) +
                                                       ": Digital Signature Verification Failed, "
                                                       "error=Digital signature is not present"}}));
}

// A verified package is recorded under its last path component, while the
// boot-up report receives the whole path; the name is never a log format.
TEST_F(Vouchimage, VerifiedPackageIsRecordedUnderItsName) {
  std::string sub = dir_ + "/a/b";
  ASSERT_EQ(mkdir((dir_ + "/a").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
  // The second name would read or write through stray arguments if it were ever used as a format
  // string.
  for (std::string name : {"pkg", "a%n%s%x.pkg"}) {
    SCOPED_TRACE(name);
    // Both files are compared whole below, so what the previous name left must go first.
    unlink(ZKV_DATA_FILE);
    unlink(ZKV_DATABASE);
    std::string env = envelope(name[0] == 'p' ? 'P' : 'Q');
    std::string bytes = package(300, {{12, env}}, 300);
    std::string p = sub + "/" + name;
    testsupport::write_file(p, bytes);
    sem_unlink(TALLY_MSG_SEM_NAME);
    // O_EXCL after the unlink ensures a new semaphore, and its value of 1 means that the turn is
    // free. Without the semaphore the program takes tallyd to be unavailable.
    sem_t* sem = sem_open(TALLY_MSG_SEM_NAME, O_CREAT | O_EXCL, 0644, 1);
    ASSERT_NE(sem, SEM_FAILED);
    RunLog r;
    tally_msg sent;
    {
      testtally::FakeTally server(testtally::FakeTally::kAck);
      r = run({p});
      sent = server.received;
    }
    sem_close(sem);
    sem_unlink(TALLY_MSG_SEM_NAME);
    EXPECT_EQ(r.status, 0) << r.err;
    std::string digest = env.substr(0, 64);
    EXPECT_EQ(r.calls.back(), "report path=" + p + " length=80");
    // A record has a fixed size and is filled with zero bytes: the name is at 0 and the 64 digest
    // bytes are at ZKV_NAME_FIELD. Comparing the whole file also shows that there is just one
    // record.
    std::string record(ZKV_RECORD_SIZE, '\0');
    record.replace(0, name.size(), name);
    record.replace(ZKV_NAME_FIELD, 64, digest);
    EXPECT_EQ(testsupport::read_file(ZKV_DATA_FILE), record);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(sent.digest), 64), digest);
    EXPECT_EQ(sent.command, static_cast<uint32_t>(TALLY_MSG_EXTEND));
    // lower() makes the comparison independent of the case of the stored hex digits.
    auto rows = testsupport::run({"sqlite3", ZKV_DATABASE, "SELECT pkg || '=' || lower(qiv) FROM package_qiv_sums"});
    EXPECT_EQ(rows.out, name + "=" + hex(digest) + "\n");
    // The order is part of the check: the file record comes before the semaphore is taken, and the
    // extend and the database row both fall between sem_wait and sem_post.
    const std::vector<LogLine> expect = {
        {LOG_INFO, p + ": Digital Signature Verified"},
        {LOG_INFO, "INFO: Collected ZKV data for package " + name + ".\n"},
        {LOG_DEBUG, name + ": sem_wait successful\n"},
        {LOG_INFO, name + ": PCR extend executed by tallyd.\n"},
        {LOG_INFO, "INFO: Collected ZKV data in database /tmp/zkvqiv.db for package " + name + ".\n"},
        {LOG_DEBUG, name + ": sem_post\n\n"},
    };
    EXPECT_EQ(r.log, expect);
  }
}

// Without the daemon the record still lands in the data file.
TEST_F(Vouchimage, VerifiedPackageWithoutDaemonKeepsTheFileRecord) {
  std::string env = envelope('z');
  std::string p = write_package("z.pkg", package(300, {{12, env}}, 300));
  // No semaphore was created, so opening it fails with "No such file or directory", which is
  // logged as a warning and leaves the exit status at 0.
  auto r = run({p});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(testsupport::read_file(ZKV_DATA_FILE).size(), static_cast<size_t>(ZKV_RECORD_SIZE));
  ASSERT_FALSE(r.log.empty());
  EXPECT_EQ(r.log.back(), (LogLine{LOG_WARNING, "WARNING: Can not open tallyd semaphore - No such file or "
                                                "directory. tallyd unavailable\n"}));
  // The database is not even created, as its row is written only once the turn has been taken.
  EXPECT_NE(access(ZKV_DATABASE, F_OK), 0);
}

// Runs vouchimage on each of PACKAGES at the same moment, the runs released
// together, with ENV (and the stub and the log capture); their statuses.
std::vector<int> run_together(const std::vector<std::string>& packages, std::map<std::string, std::string> env) {
  std::string preload = VERIFY_STUB ":" SYSLOG_CAPTURE;
  if (env.count("LD_PRELOAD")) preload += ":" + env["LD_PRELOAD"];
  env["LD_PRELOAD"] = preload;
  env["ASAN_OPTIONS"] = "verify_asan_link_order=0";
  int go[2];
  EXPECT_EQ(pipe(go), 0);
  std::vector<pid_t> kids;
  for (const auto& p : packages) {
    pid_t pid = fork();
    if (pid == 0) {
      // A read on the pipe reports end of file only when every write end is closed, so a child
      // that kept its copy would block itself and the others for good.
      close(go[1]);
      char c;
      (void)!read(go[0], &c, 1);
      // Set in the child, so the test's own environment stays as it was.
      for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      dup2(null, 2);
      execl(VOUCHIMAGE, VOUCHIMAGE, p.c_str(), static_cast<char*>(nullptr));
      // Reached only if execl fails. _exit leaves without running the test program's exit handlers
      // in the child, and 127 then shows among the statuses.
      _exit(127);
    }
    kids.push_back(pid);
  }
  close(go[0]);
  close(go[1]);  // end of file releases them all at once
  std::vector<int> statuses;
  for (pid_t pid : kids) {
    int status = -1;
    waitpid(pid, &status, 0);
    // Death by a signal becomes 128 plus its number, 137 for SIGKILL, and so cannot pass for a
    // success.
    statuses.push_back(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
  }
  return statuses;
}

std::vector<std::string> record_names() {
  std::string data = testsupport::read_file(ZKV_DATA_FILE);
  EXPECT_EQ(data.size() % ZKV_RECORD_SIZE, 0u);
  std::vector<std::string> out;
  // Each name is read up to its first zero byte, which drops the padding. The bound admits whole
  // records only; a leftover part has already failed the size check.
  for (size_t off = 0; off + ZKV_RECORD_SIZE <= data.size(); off += ZKV_RECORD_SIZE)
    out.emplace_back(data.c_str() + off);
  return out;
}

// Concurrent first runs, with and without a delay after each lock call that
// widens any gap between the duplicate scan and the append.
TEST_F(Vouchimage, ConcurrentRunsKeepOneRecordPerName) {
  for (const char* delay : {"0", "5"}) {
    SCOPED_TRACE(std::string("lock delay ms ") + delay);
    auto env = tallykit::fault_env({{"FAULT_LOCK_DELAY_MS", delay}});
    unlink(ZKV_DATA_FILE);
    // This run puts a record in the file first, so the 32 runs of one package must find their name
    // missing behind another's record, and just one of them may append it.
    std::string other = write_package("other.pkg", package(300, {{12, envelope('o')}}, 300));
    ASSERT_EQ(run({other}).status, 0);
    std::string same = write_package("same.pkg", package(300, {{12, envelope('s')}}, 300));
    auto statuses = run_together(std::vector<std::string>(32, same), env);
    EXPECT_EQ(statuses, std::vector<int>(32, 0));
    EXPECT_EQ(record_names(), (std::vector<std::string>{"other.pkg", "same.pkg"}));

    // Now the file does not exist and the names all differ: the runs also race to create it, and
    // none of the 32 records may be lost or overwritten.
    unlink(ZKV_DATA_FILE);
    std::vector<std::string> packages, names;
    for (int i = 0; i < 32; ++i) {
      names.push_back(testsupport::cat("p", std::to_string(i), ".pkg"));
      packages.push_back(write_package(names.back(), package(300, {{12, envelope(static_cast<char>(i))}}, 300)));
    }
    statuses = run_together(packages, env);
    EXPECT_EQ(statuses, std::vector<int>(32, 0));
    auto got = record_names();
    // The order of the records depends on which run got the lock first, so both lists are sorted;
    // only the set of names and the absence of duplicates count.
    std::sort(got.begin(), got.end());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(got, names);
  }
}

// An object planted at the data file's name gives way to a new data file
// when it is not ours, and a file of ours that fails the rule is refused and
// left as it was; either way the run still verifies, hands the digest over
// and writes its row, and no link's target is touched.
TEST_F(Vouchimage, PlantedDataFileDoesNotStopTheRun) {
  SKIP_UNLESS_ROOT();
  std::string victim = dir_ + "/victim";
  struct Case {
    std::string what;
    std::function<void()> plant;
    const char* err;  // nullptr: replaced
  };
  std::vector<Case> cases;
  // The kind is copied into the closure because c ends with each turn of the loop, while the
  // closures are called later. victim outlives them and is taken by reference.
  for (const auto& c : testsupport::planted_cases())
    cases.push_back({c.name, [&, kind = c.kind] { testsupport::plant(kind, ZKV_DATA_FILE, victim); },
                     c.kind == testsupport::Planted::kSecondLink ? "Operation not permitted" : nullptr});
  cases.push_back({"writable by others",
                   [] {
                     testsupport::write_file(ZKV_DATA_FILE, "planted");
                     // A separate chmod is needed because the umask would normally strip the write
                     // bits from a newly created file.
                     ASSERT_EQ(chmod(ZKV_DATA_FILE, 0666), 0);
                   },
                   "Operation not permitted"});
  std::string p = write_package("v.pkg", package(300, {{12, envelope('v')}}, 300));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    unlink(ZKV_DATABASE);
    // The target is written anew for each case, so that "precious" after the run shows that this
    // case did not write through a link.
    testsupport::write_file(victim, "precious");
    ASSERT_EQ(chmod(victim.c_str(), 0600), 0);
    c.plant();
    struct stat before;
    // lstat describes the planted object itself; stat would follow a symbolic link to the victim.
    ASSERT_EQ(lstat(ZKV_DATA_FILE, &before), 0);
    sem_unlink(TALLY_MSG_SEM_NAME);
    sem_t* sem = sem_open(TALLY_MSG_SEM_NAME, O_CREAT | O_EXCL, 0644, 1);
    ASSERT_NE(sem, SEM_FAILED);
    RunLog r;
    tally_msg sent{};
    {
      testtally::FakeTally server(testtally::FakeTally::kAck);
      r = run({p});
      sent = server.received;
    }
    sem_close(sem);
    sem_unlink(TALLY_MSG_SEM_NAME);
    EXPECT_EQ(r.status, 0);
    // The first line reports the signature and the second the fate of the data file, so two lines
    // must exist before log[1] is read.
    ASSERT_GE(r.log.size(), 2u);
    EXPECT_EQ(testsupport::read_file(victim), "precious");
    struct stat after;
    ASSERT_EQ(lstat(ZKV_DATA_FILE, &after), 0);
    if (c.err) {
      EXPECT_EQ(r.log[1], (LogLine{LOG_ERR, std::string("ERROR: Can not open zkv data file - ") + c.err +
                                                ", zkv data collection aborted.\n"}));
      // The same inode shows that the refused file was not replaced, and the same size and
      // modification time show that it was not written to.
      EXPECT_EQ(after.st_ino, before.st_ino);
      EXPECT_EQ(after.st_size, before.st_size);
      EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    } else {
      EXPECT_EQ(r.log[1], (LogLine{LOG_INFO, "INFO: Collected ZKV data for package v.pkg.\n"}));
      // With lstat, a regular file here means that a planted link was removed and not followed.
      // The single record below shows that no planted content was carried over.
      ASSERT_TRUE(S_ISREG(after.st_mode));
      EXPECT_EQ(after.st_uid, 0u);
      EXPECT_EQ(record_names(), std::vector<std::string>{"v.pkg"});
    }
    // This is checked for refused files too: losing the file record must not stop the extend or
    // the database row.
    EXPECT_EQ(sent.command, static_cast<uint32_t>(TALLY_MSG_EXTEND));
    auto rows = testsupport::run({"sqlite3", ZKV_DATABASE, "SELECT pkg FROM package_qiv_sums"});
    EXPECT_EQ(rows.out, "v.pkg\n");
    unlink(ZKV_DATA_FILE);
    unlink(victim.c_str());
  }
}

// A live client that keeps the turn for 40 s costs this run 30 s, after
// which it gives up without a row; its data-file record is already there.
// The run's clock goes 20 times faster than the real one, the holder's not:
// the run ends while the holder still keeps the turn.
TEST_F(Vouchimage, TurnWaitEndsAfterThirtySecondsWithTheRecordKept) {
  constexpr int kFaster = 20;
  sem_unlink(TALLY_MSG_SEM_NAME);
  sem_t* sem = sem_open(TALLY_MSG_SEM_NAME, O_CREAT | O_EXCL, 0644, 1);
  ASSERT_NE(sem, SEM_FAILED);
  tallykit::Child holder({tallykit::tallyctl_path(), "hold", "40", "--lock"});
  // Waits until the holder reports that it has the turn; otherwise the run could take the
  // semaphore first and finish at once.
  ASSERT_EQ(holder.read_line(), std::optional<std::string>("held"));
  std::string p = write_package("slow.pkg", package(300, {{12, envelope('w')}}, 300));
  auto begin = std::chrono::steady_clock::now();
  auto r = run({p}, tallykit::fast_clock_env(kFaster));
  // Converts real time into the run's time: 1.5 real seconds are the 30 s expected.
  auto waited = (std::chrono::steady_clock::now() - begin) * kFaster;
  // The holder would otherwise keep the turn until its 40 real seconds were over.
  holder.kill(SIGKILL);
  holder.wait();
  sem_close(sem);
  sem_unlink(TALLY_MSG_SEM_NAME);
  EXPECT_EQ(r.status, 0);
  EXPECT_GE(waited, std::chrono::seconds(30));
  // The bound is 40 real seconds, written as 800 s of the run's time, because from then on the
  // holder would have let go by itself.
  EXPECT_LT(waited, std::chrono::seconds(40) * kFaster) << "it waited for the holder to let go";
  ASSERT_FALSE(r.log.empty());
  // 110 is ETIMEDOUT on Linux, so the wait ended by its time limit and not by another error.
  EXPECT_EQ(r.log.back(), (LogLine{LOG_ERR, "ERROR: sem_wait failed with error code 110 \n"}));
  EXPECT_EQ(record_names(), std::vector<std::string>{"slow.pkg"});
  EXPECT_NE(access(ZKV_DATABASE, F_OK), 0);
}

}  // namespace
