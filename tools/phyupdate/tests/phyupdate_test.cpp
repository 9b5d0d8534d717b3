// phyupdate as a user runs it: options, messages on each stream, exit status
// and the accesses the simulated PHY saw.
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "phyupdate_run.h"

namespace phyupdate_test {
namespace {

// The cases append the expected code and a newline to this prefix, while kVersionFailed already
// holds its complete line.
constexpr char kUpgradeFailed[] = "mwr_firmware_upgrade failed with error = ";
constexpr char kVersionFailed[] = "mwr_get_fw_version failed with error = -1\n";

// One command line with its expected streams, status and access counts. The sockets figure also
// serves as the expected number of closes.
struct EdgeCase {
  const char* name;
  std::vector<std::string> args;  // "@empty" and "@missing" name files
  std::string out;
  std::string err;
  int status;
  std::size_t sockets;
  std::size_t reads;
};

class PhyupdateOptionsTest : public PhyupdateTest {};

// Each row is a separate process with a fresh log. "version then update" expects two sockets
// because the version print and the update each open their own, and its four reads all belong to
// the version print. The failing updates still open a socket, so the image is examined after the
// socket step.
TEST_F(PhyupdateOptionsTest, EdgeCases) {
  write("empty.bin", "");
  const std::string missing = path("missing.bin");
  const EdgeCase cases[] = {
      {"no option", {}, "", "", 0, 0, 0},
      {"debug level only", {"-d", "9"}, "", "", 0, 0, 0},
      {"version", {"-V"}, "1.2.52.4660\n", "", 0, 1, 4},
      {"version with debug level", {"-d", "9", "-V"}, "1.2.52.4660\n", "", 0, 1, 4},
      {"version then update",
       {"-V", "-f", "@missing"},
       "1.2.52.4660\n",
       "cannot open MWR570 firmware. Error: No such file or directory\n" +
           std::string(kUpgradeFailed) + "-2\n",
       1, 2, 4},
      {"empty image",
       {"-f", "@empty"},
       "",
       "Mem map of file failed. Error: Invalid argument\n" + std::string(kUpgradeFailed) + "-4\n",
       1, 1, 0},
      {"missing image",
       {"-f", "@missing"},
       "",
       "cannot open MWR570 firmware. Error: No such file or directory\n" +
           std::string(kUpgradeFailed) + "-2\n",
       1, 1, 0},
  };
  for (const EdgeCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args;
    // The placeholders become real paths here; other arguments pass through unchanged.
    for (const auto& a : c.args) args.push_back(a == "@empty" ? path("empty.bin") : a == "@missing" ? missing : a);
    const Outcome r = run(args);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, c.status);
    // Each socket lives from its own open to its own close.
    EXPECT_EQ(r.count("socket"), c.sockets);
    EXPECT_EQ(r.count("close"), c.sockets);
    EXPECT_EQ(r.count("read"), c.reads);
    EXPECT_EQ(r.count("write"), 0u);  // nothing reached the library
    EXPECT_EQ(r.count("violation"), 0u);
  }
}

TEST_F(PhyupdateOptionsTest, VersionPrintsTheFourthFieldInFull) {
  // The values set bits that a wrong mask or shift would expose: 0xfe07 splits into 254 and 7, the
  // middle eight bits of 0xabcd are 0xbc or 188, and 0xffff prints as 65535.
  const Outcome r = run({"-V"}, {{"MIISIM_REGS", "1e.0020=0xfe07,1e.c885=0xabcd,01.c41e=0xffff"}});
  EXPECT_EQ(r.out, "254.7.188.65535\n");
  EXPECT_EQ(r.status, 0);
  // Read in this order, all on PHY address 0.
  const std::vector<std::string> reads = {"0x001e reg=0x0020", "0x001e reg=0xc885",
                                          "0x0001 reg=0xc41d", "0x0001 reg=0xc41e"};
  std::vector<std::string> seen;
  // The prefix "read phy_id=" is 12 characters long, and the next 17 hold the phy_id and register,
  // as in "0x001e reg=0x0020". The value is cut off, so the comparison covers order and addressing
  // alone. In 0x001e, bits 9-5 are zero for PHY address 0 and the low five bits give MMD 0x1e.
  for (const auto& line : r.log)
    if (line.rfind("read phy_id=", 0) == 0) seen.push_back(line.substr(12, 17));
  EXPECT_EQ(seen, reads);
}

// The valid -V comes first, yet no version is printed and no socket opened: the whole command line
// is checked before any action starts.
TEST_F(PhyupdateOptionsTest, FileOptionWithoutValuePrintsUsageAndFails) {
  const Outcome r = run({"-V", "-f"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("-f needs a value"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("firmware file name with full path"), std::string::npos) << r.err;
  EXPECT_EQ(r.count("socket"), 0u);
}

std::size_t occurrences(const std::string& text, const std::string& word) {
  std::size_t n = 0;
  // Resuming one character after each match means overlapping matches would count too.
  for (auto at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
  return n;
}

// --help prints the usage once and does nothing else; an unknown option
// prints it once too and ends with status 2, before anything is done.
TEST_F(PhyupdateOptionsTest, HelpAndUnknownOptions) {
  const Outcome help = run({"--help"});
  EXPECT_EQ(occurrences(help.out, "Usage: phyupdate"), 1u) << help.out;
  EXPECT_NE(help.out.find("firmware file name with full path"), std::string::npos) << help.out;
  EXPECT_EQ(help.err, "");
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.count("socket"), 0u);
  // Valid options stand before or after the unknown one in some of these lists, so acting on
  // options while still parsing would show up as output or a socket. The last list names an image
  // that was never created, and the run must end before noticing.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-x"}, {"-V", "-qz"}, {"--version", "-V"}, {"-f", "image.bin", "-y"}}) {
    SCOPED_TRACE(args.front());
    const Outcome r = run(args);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("unknown option"), std::string::npos) << r.err;
    EXPECT_EQ(occurrences(r.err, "Usage: phyupdate"), 1u) << r.err;
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.count("socket"), 0u);
  }
}

TEST_F(PhyupdateOptionsTest, ImageOfFourGigabytesOrMoreIsRefusedAtTheSizeStep) {
  const std::string big = path("big.bin");
  const int fd = open(big.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  // The size is 2^32 + 10, which cut to 32 bits would pass for a 10-byte file. The hole takes
  // almost no disk space, and off_t{1} keeps the shift in the wider type.
  ASSERT_EQ(ftruncate(fd, (off_t{1} << 32) + 10), 0);  // sparse
  close(fd);
  const Outcome r = run({"-f", big});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Error during file stat. Error: File too large\n" + std::string(kUpgradeFailed) + "-3\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.count("read") + r.count("write"), 0u);
  // The refusal comes after the socket was opened, so the error path has to close it.
  EXPECT_EQ(r.count("close"), 1u);
}

TEST_F(PhyupdateOptionsTest, SocketCreationFailureCallsNoLibrary) {
  const std::string image = write("image.bin", std::string(64, 'x'));
  const std::string socketError = "Error in creating the socket: Operation not permitted\n";
  // Errno 1 is EPERM, the source of "Operation not permitted". The simulator logs the refused call
  // as "socket failed", which count("socket") would include, so the checks look at reads, writes
  // and closes instead.
  const Outcome update = run({"-f", image}, {{"MIISIM_SOCKET_ERRNO", "1"}});
  EXPECT_EQ(update.out, "mwr570_init failed with error -1\n");
  EXPECT_EQ(update.err, socketError + kUpgradeFailed + "-1\n");
  EXPECT_EQ(update.status, 1);
  EXPECT_EQ(update.count("read") + update.count("write") + update.count("close"), 0u);

  const Outcome version = run({"-V"}, {{"MIISIM_SOCKET_ERRNO", "1"}});
  EXPECT_EQ(version.out, "mwr570_init failed with error -1\n");
  EXPECT_EQ(version.err, socketError + kVersionFailed);
  EXPECT_EQ(version.status, 1);
  EXPECT_EQ(version.count("read"), 0u);
}

TEST_F(PhyupdateOptionsTest, FailedVersionReadIsReportedNotPrinted) {
  // The first read succeeds and the second fails with EIO. Output must stay empty, since a version
  // built from some of the registers would mislead, and the socket must still be closed.
  const Outcome r = run({"-V"}, {{"MIISIM_FAIL_READ_AT", "2"}});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, kVersionFailed);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.count("close"), 1u);
}

TEST_F(PhyupdateOptionsTest, FailedSocketCloseIsReportedOnce) {
  // The simulator really closes the descriptor and then reports errno 5, EIO. By then the version
  // has been printed, so it stays in the output although the run ends with status 1. A single
  // logged close shows that the failed close is not retried.
  const Outcome version = run({"-V"}, {{"MIISIM_CLOSE_ERRNO", "5"}});
  EXPECT_EQ(version.out, "1.2.52.4660\nmwr570_exit failed with error -1\n");
  EXPECT_EQ(version.err, "Error in  the socket: Input/output error\n" + std::string(kVersionFailed));
  EXPECT_EQ(version.status, 1);
  EXPECT_EQ(version.count("close"), 1u);

  // The closing step's code replaces the earlier one.
  const Outcome update = run({"-f", path("missing.bin")}, {{"MIISIM_CLOSE_ERRNO", "5"}});
  EXPECT_EQ(update.out, "mwr570_exit failed with error -1\n");
  EXPECT_EQ(update.err, "cannot open MWR570 firmware. Error: No such file or directory\n"
                        "Error in  the socket: Input/output error\n" +
                            std::string(kUpgradeFailed) + "-6\n");
  EXPECT_EQ(update.status, 1);
  EXPECT_EQ(update.count("close"), 1u);
}

// Inspects the program's symbol tables without running it. The library calls back into the
// executable by these names, so they have to be exported for the dynamic linker to bind them. The
// flash routine must in turn be undefined in the program, which shows that it is supplied from
// outside.
TEST(PhyupdateProgramTest, ExportsTheThreeHooksForTheLibrary) {
  const std::set<std::string> exported = testsupport::exported_symbols(PHYUPDATE);
  for (const char* hook : {"ZQ_API_MDIO_Read", "ZQ_API_MDIO_Write", "ZQ_API_Wait"})
    EXPECT_EQ(exported.count(hook), 1u) << hook;
  const std::set<std::string> needed = testsupport::undefined_symbols(PHYUPDATE);
  EXPECT_EQ(needed.count("ZQ_API_WriteAndVerifyFlashImage"), 1u);
}

// A set of environment variables, and whether the tool should start without passing through the
// launcher.
struct StartCase {
  const char* name;
  std::map<std::string, std::string> env;
  bool direct;
};

TEST_F(PhyupdateOptionsTest, DirectStartUnlessLaunchedByTheProcessManager) {
  // An empty value counts as unset for both variables: an empty launcher variable starts the tool
  // directly, and an empty debugger variable does not bypass the launcher.
  const StartCase cases[] = {
      {"neither variable", {}, true},
      {"empty launcher variable", {{"LAUNCHED_BY_GORVU", ""}}, true},
      {"under a debugger", {{"LAUNCHED_BY_GORVU", "1"}, {"PROCESS_UNDER_DEBUGGER", "1"}}, true},
      {"launched", {{"LAUNCHED_BY_GORVU", "1"}}, false},
      {"empty debugger variable", {{"LAUNCHED_BY_GORVU", "1"}, {"PROCESS_UNDER_DEBUGGER", ""}}, false},
  };
  for (const StartCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Launcher variables absent from the case are removed from the child's environment, so the
    // test gives the same result when it is itself run under the process manager.
    const Outcome r = run({"-V"}, c.env);
    if (c.direct) {
      EXPECT_EQ(r.out, "1.2.52.4660\n");
      EXPECT_EQ(r.status, 0);
    } else {
      // The launcher runs, and without its configuration the tool does not.
      EXPECT_EQ(r.out, "PROCBAND:   ERR: Failed to initialization\n");
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.count("socket"), 0u);
      // With it and nothing to wait for, the tool runs in the same process.
      std::map<std::string, std::string> env = launcher_env();
      // The case's values go on top of the full configuration, so the empty debugger variable is
      // also tried with a working launcher.
      for (const auto& [name, value] : c.env) env[name] = value;
      const Outcome launched = run({"-V"}, env);
      EXPECT_EQ(launched.out, "1.2.52.4660\n");
      EXPECT_EQ(launched.status, 0);
      // The state directory has to be empty again once the launched tool has ended.
      EXPECT_TRUE(std::filesystem::is_empty(state_dir()));
    }
    // Nothing but the access log was written where it ran.
    std::size_t files = 0;
    // Runs share dir_ across the cases, so a stray file left by one would fail the later ones too.
    for (const auto& entry : std::filesystem::directory_iterator(dir_))
      files += entry.path().filename() != "miisim.log";
    EXPECT_EQ(files, 0u);
  }
}

}  // namespace
}  // namespace phyupdate_test
