// vouchimage with the real code-signing library and the real tallyd, over
// packages signed by the fixture builder: a verified package leaves the same
// digest (the builder's own, over the zeroed head and without the signature
// fields) in the data file, the database and the daemon's queue; a refused
// one leaves nothing anywhere.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "measurement/measurement_records.h"
#include "measurement/tally_msg.h"
#include "planted.h"
#include "tallyd_fixture.h"
#include "vouch.h"
#include "vouchkit_runner.h"

namespace {

using tallyd_test::TallyD;

const char kReport[] = "/tmp/csinfo";
const char kResult[] = "/tarnvol/cs_verify_rc.txt";

class VouchimageEndToEnd : public TallyD {
 protected:
  void SetUp() override {
    TallyD::SetUp();
    if (IsSkipped()) return;
    SKIP_WITHOUT_TEST_KEYS();
    dir_ = testsupport::make_temp_dir("vimg-e2e");
  }
  void TearDown() override {
    TallyD::TearDown();
    if (!dir_.empty()) testsupport::remove_tree(dir_);
  }
  // A package signed with OPTIONS; its signed digest in hex.
  std::string make(const std::string& name, const std::vector<std::string>& options) {
    std::string manifest = vouch_test::vouchkit_make("package", dir_ + "/" + name, options);
    return vouch_test::manifest_field(manifest, "digest_sha512");
  }
  testsupport::RunResult vouchimage(const std::string& name, const std::string& mode = "") {
    std::vector<std::string> argv{VOUCHIMAGE, dir_ + "/" + name};
    if (!mode.empty()) argv.push_back(mode);
    return testsupport::run(argv);
  }
  std::string rows() {
    if (access(ZKV_DATABASE, F_OK) != 0) return "";
    return testsupport::run({"sqlite3", ZKV_DATABASE, "SELECT pkg || '=' || lower(qiv) FROM package_qiv_sums"})
        .out;
  }
  std::string dir_;
};

TEST_F(VouchimageEndToEnd, SignedPackageIsMeasuredEverywhere) {
  std::string digest = make("good.pkg", {"signer=primary-production"});
  ASSERT_EQ(digest.size(), 128u);
  start();
  auto r = vouchimage("good.pkg");
  EXPECT_EQ(r.status, 0) << r.err;
  expect_log(dir_ + "/good.pkg: Digital Signature Verified", LOG_INFO);

  std::string report = testsupport::read_file(kReport);
  EXPECT_EQ(report.rfind("\nPACKAGE "), report.find("\nPACKAGE ")) << "one report";
  EXPECT_NE(report.find("\nPACKAGE "), std::string::npos);

  std::string file = testsupport::read_file(tallyd_test::kDataFile);
  ASSERT_EQ(file.size(), static_cast<size_t>(ZKV_RECORD_SIZE));
  EXPECT_STREQ(file.c_str(), "good.pkg");
  EXPECT_EQ(tallykit::hex(std::vector<uint8_t>(file.begin() + ZKV_NAME_FIELD, file.end())), digest);
  EXPECT_EQ(rows(), "good.pkg=" + digest + "\n");
  std::string got = hup_and_get();
  EXPECT_EQ(got.substr(0, got.find('\n') + 1), "1 " + digest + "\n") << got;
  EXPECT_EQ(wait_daemon(), 0);
}

// A FIFO that another user left at the report's name neither holds the run
// up after the verification nor keeps the report out: it gives way to the
// report file, and every record is made.
TEST_F(VouchimageEndToEnd, PlantedReportFifoHoldsNothingUp) {
  SKIP_UNLESS_ROOT();
  std::string digest = make("r.pkg", {"signer=primary-production"});
  start();
  testsupport::plant(testsupport::Planted::kFifo, kReport, "");
  auto r = testsupport::run({"timeout", "10", VOUCHIMAGE, dir_ + "/r.pkg"});
  EXPECT_EQ(r.status, 0) << "124: it hung; " << r.err;
  struct stat st {};
  ASSERT_EQ(lstat(kReport, &st), 0);
  ASSERT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(testsupport::read_file(kReport).rfind("\nPACKAGE r.pkg\n", 0), 0u);
  EXPECT_EQ(rows(), "r.pkg=" + digest + "\n");
  std::string got = hup_and_get();
  EXPECT_EQ(got.substr(0, got.find('\n') + 1), "1 " + digest + "\n") << got;
}

TEST_F(VouchimageEndToEnd, RefusedPackagesRecordNothing) {
  make("changed.pkg", {"signer=primary-production"});
  {
    // One byte of the payload, past the header and its signature fields.
    std::string bytes = testsupport::read_file(dir_ + "/changed.pkg");
    bytes.back() ^= 1;
    testsupport::write_file(dir_ + "/changed.pkg", bytes);
  }
  make("special.pkg", {"signer=primary-special"});
  make("unsigned.pkg", {"signer=primary-production", "envelope_type=7"});
  start();
  struct Case {
    const char* name;
    int status;
    const char* error;
  };
  const Case cases[] = {
      {"changed.pkg", 237, "Digital signature verification failure"},
      {"special.pkg", 235, nullptr},
      {"unsigned.pkg", 252, "Digital signature is not present"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = vouchimage(c.name);
    EXPECT_EQ(r.status, c.status) << r.err;
    std::string line = dir_ + "/" + c.name + ": Digital Signature Verification Failed, error=";
    auto lines = tallykit::wait_for_log(line);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level(), LOG_ERR);
    if (c.error) {
      std::string want = ": " + line + c.error;
      const std::string& text = lines[0].text;
      EXPECT_TRUE(text.size() >= want.size() && text.compare(text.size() - want.size(), want.size(), want) == 0)
          << text;
    }
  }
  EXPECT_NE(access(kReport, F_OK), 0);
  EXPECT_NE(access(tallyd_test::kDataFile, F_OK), 0);
  EXPECT_EQ(rows(), "");
  std::string got = hup_and_get();
  EXPECT_EQ(got.rfind("3 ", 0), 0u) << "only the eof: " << got;
}

TEST_F(VouchimageEndToEnd, ModesShowTheLibraryTrace) {
  make("m.pkg", {"signer=primary-production"});
  struct Case {
    const char* mode;
    bool classes;
    bool hash;
  };
  for (const Case& c : {Case{"debug", true, true}, Case{"verbose", false, true}, Case{"Debug", false, false}}) {
    SCOPED_TRACE(c.mode);
    auto r = vouchimage("m.pkg", c.mode);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.find("computing sha512") != std::string::npos, c.classes) << r.out;
    EXPECT_EQ(r.out.find("Computed Hash   SHA2: ") != std::string::npos, c.hash) << r.out;
  }
}

// A client killed inside its turn (with or without the lock) does not hold
// up the next run: it takes the turn over at once and its measurement still
// reaches the daemon and the database.
TEST_F(VouchimageEndToEnd, TurnOfAKilledClientIsTakenOver) {
  std::string digest = make("t.pkg", {"signer=primary-production"});
  start();
  for (bool lock : {false, true}) {
    SCOPED_TRACE(lock ? "holder had the lock" : "holder had only the token");
    std::vector<std::string> hold{"hold", "0", "--kill"};
    if (lock) hold.push_back("--lock");
    auto held = ctl(hold);
    EXPECT_EQ(held.out, "held\n");
    EXPECT_EQ(ctl({"sem", "value"}).out, "0\n");
    unlink(tallyd_test::kDataFile);  // so that each run records its package
    auto begin = std::chrono::steady_clock::now();
    auto r = vouchimage("t.pkg");
    EXPECT_EQ(r.status, 0) << r.err;
    // Taken over, not waited out (the turn's wait is 30 s); a loaded machine
    // may take a few seconds for the run itself.
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(10));
    EXPECT_EQ(ctl({"sem", "value"}).out, "1\n");
  }
  auto warnings = tallykit::find_log("WARNING: tallyd semaphore not returned by a client, taking it over.");
  ASSERT_EQ(warnings.size(), 2u);
  for (const auto& w : warnings) EXPECT_EQ(w.level(), LOG_WARNING);
  EXPECT_EQ(rows(), "t.pkg=" + digest + "\nt.pkg=" + digest + "\n");
  std::string got = hup_and_get();
  EXPECT_EQ(got.substr(0, 2 * (got.find('\n') + 1)), "1 " + digest + "\n1 " + digest + "\n") << got;
}

// Opens PATH as far as this process may and takes every lock it can in it:
// an exclusive flock and a whole-file fcntl lock (a write lock where the file
// opened for writing, else a read lock, which keeps out every writer).  One
// line saying what it got.
std::string lock_what_can_be_locked(const char* path) {
  int fd = open(path, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  const bool writable = fd >= 0;
  if (!writable) fd = open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  std::string said = std::string(path) + ": ";
  if (fd < 0) return said + "not opened (" + std::strerror(errno) + ")\n";
  said += writable ? "opened read-write" : "opened read-only";
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) said += ", flock held";
  struct flock whole {};
  whole.l_type = writable ? F_WRLCK : F_RDLCK;
  whole.l_whence = SEEK_SET;
  if (fcntl(fd, F_SETLK, &whole) == 0) said += writable ? ", write lock held" : ", read lock held";
  return said + "\n";  // the descriptor stays open with its locks
}

// Another user opens every object at the fixed paths that it can and holds
// every lock it can take in it.  The next run still takes its turn at once
// and records its measurement in the daemon and in the database: the turn
// file, the data file, the database and its journal are this system's alone.
TEST_F(VouchimageEndToEnd, LocksOfAnotherUserHoldNoRunUp) {
  SKIP_UNLESS_ROOT();
  const std::string first = make("first.pkg", {"signer=primary-production"});
  const std::string second = make("second.pkg", {"signer=primary-production", "size=6000"});
  ASSERT_NE(first, second);
  start();
  // The first run makes every file of the chain.
  ASSERT_EQ(vouchimage("first.pkg").status, 0);
  const std::string journal = std::string(ZKV_DATABASE) + "-journal";
  const char* const paths[] = {TALLY_MSG_SEM_FILE, TALLY_MSG_TURN_FILE, tallyd_test::kDataFile,
                               ZKV_DATABASE,       journal.c_str(),      kReport};
  testsupport::OtherUserProcess locker([&] {
    std::string said;
    for (const char* path : paths) said += lock_what_can_be_locked(path);
    return said;
  });
  ASSERT_FALSE(locker.report().empty()) << "the locker could not become uid " << testsupport::kOtherUser;
  std::cout << "uid " << testsupport::kOtherUser << " holds:\n" << locker.report();
  const auto begin = std::chrono::steady_clock::now();
  auto r = vouchimage("second.pkg");
  const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - begin;
  std::cout << "the run took " << took.count() << " ms\n";
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(tallykit::find_log("sem_wait failed").empty());
  EXPECT_TRUE(tallykit::find_log("failed to execute").empty());
  EXPECT_EQ(rows(), "first.pkg=" + first + "\nsecond.pkg=" + second + "\n");
  std::string got = hup_and_get();
  EXPECT_EQ(got.substr(0, 2 * (got.find('\n') + 1)), "1 " + first + "\n1 " + second + "\n") << got;
}

// Another user's file at the data file's or the turn file's name is moved
// aside, and the name taken again at once (here by the fault library, with
// a directory): the run gives up on that file with the open's failure and a
// line saying so, and still exits 0.  (In the turn's folder only root can
// put another user's file, or take the name again.)
TEST_F(VouchimageEndToEnd, ANameTakenAgainAfterItsRemovalIsGivenUp) {
  SKIP_UNLESS_ROOT();
  make("n.pkg", {"signer=primary-production"});
  start();
  struct Case {
    const char* path;
    const char* failure;
    void (*plant)(testsupport::Planted, const std::string&, const std::string&, const std::string&);
  };
  const Case cases[] = {
      {tallyd_test::kDataFile,
       "ERROR: Can not open zkv data file - File exists, zkv data collection aborted.",
       testsupport::plant_as_other_user},
      {TALLY_MSG_TURN_FILE, "WARNING: Can not open tallyd semaphore - File exists. tallyd unavailable",
       testsupport::plant},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    unlink(c.path);  // the file an earlier run made
    c.plant(testsupport::Planted::kForeignFile, c.path, "", "planted");
    testsupport::RunOptions replant;
    replant.env = tallykit::fault_env({{"FAULT_REPLANT", c.path}});
    auto r = testsupport::run({VOUCHIMAGE, dir_ + "/n.pkg"}, replant);
    EXPECT_EQ(r.status, 0) << r.err;
    expect_log(std::string("ERROR: ") + c.path + " is not this system's file and could not be replaced.",
               LOG_ERR);
    EXPECT_EQ(tallykit::find_log(c.failure).size(), 1u);
    rmdir(c.path);
  }
  // One row: the run whose data file was given up still hands off; the run
  // without its turn does not.
  const std::string all = rows();
  EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), 1) << all;
  EXPECT_EQ(all.rfind("n.pkg=", 0), 0u) << all;
}

// The database and the journal SQLite makes beside it (left here by a run
// killed at its first database write) are made for their owner alone, and
// the next run rolls the journal back and records its row.
TEST_F(VouchimageEndToEnd, DatabaseFilesAreMadeForTheirOwnerAlone) {
  const std::string first = make("first.pkg", {"signer=primary-production"});
  make("second.pkg", {"signer=primary-production"});
  start();
  ASSERT_EQ(vouchimage("first.pkg").status, 0);
  testsupport::RunOptions killed;
  killed.env = tallykit::fault_env({{"FAULT_KILL_AT", std::string("pwrite64:1:") + ZKV_DATABASE}});
  EXPECT_EQ(testsupport::run({VOUCHIMAGE, dir_ + "/second.pkg"}, killed).status, 128 + SIGKILL);
  const std::string journal = std::string(ZKV_DATABASE) + "-journal";
  for (const std::string& path : {std::string(ZKV_DATABASE), journal}) {
    SCOPED_TRACE(path);
    struct stat st {};
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_uid, 0u);
  }
  // The killed run took the token with it: the next one takes its turn over.
  ASSERT_EQ(vouchimage("first.pkg").status, 0);
  EXPECT_EQ(rows(), "first.pkg=" + first + "\nfirst.pkg=" + first + "\n");
}

// Before the first run of the boot, another user (a real second uid) has put
// a directory holding a file, a link and a FIFO at every fixed name of the
// chain it can reach: the semaphore's file, the data file, the database, its
// journal and WAL, the report and the verification result.  The turn's
// folder is root's alone: it can put nothing there (an object root made there
// for it gives way too).  The daemon starts, the run measures, a
// verification leaves its result and a get hands the measurement out: every
// name holds this system's file, each directory stays aside with its
// entries, and nothing a planted link led to changed.
TEST_F(VouchimageEndToEnd, DirectoriesWithEntriesAtEveryFixedNameGiveWay) {
  SKIP_UNLESS_ROOT();
  const std::string digest = make("chain.pkg", {"signer=primary-production"});
  ASSERT_EQ(chmod("/tarnvol", 01777), 0);  // every user may write there
  const std::string victim = "/tmp/victim";
  testsupport::write_file(victim, "precious");
  ASSERT_EQ(chmod(victim.c_str(), 0644), 0);
  const std::string database = ZKV_DATABASE;
  const std::vector<std::string> names = {TALLY_MSG_SEM_FILE, tallyd_test::kDataFile, database,
                                          database + "-journal", database + "-wal", kReport, kResult};
  for (const auto& name : names)
    testsupport::plant_as_other_user(testsupport::Planted::kFilledDirectory, name, victim);
  EXPECT_TRUE(testsupport::as_other_user(
      [] { return mkdir(TALLY_MSG_TURN_FILE, 0755) != 0 && errno == EACCES; }))
      << "another user took the turn's name";
  testsupport::plant(testsupport::Planted::kFilledDirectory, TALLY_MSG_TURN_FILE, victim);

  start();
  struct stat sem {};
  ASSERT_EQ(lstat(TALLY_MSG_SEM_FILE, &sem), 0);
  EXPECT_TRUE(S_ISREG(sem.st_mode) && sem.st_uid == 0 && sem.st_nlink == 1) << "the daemon's semaphore";
  auto r = vouchimage("chain.pkg");
  EXPECT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(mkdir("/mnt/dev", 0755), 0);
  testsupport::write_file("/mnt/dev/chain.pkg", testsupport::read_file(dir_ + "/chain.pkg"));
  EXPECT_EQ(cs_show_commands("4", "dev:chain.pkg", 0), 0);
  const std::string rows_now = rows();
  const std::string file = testsupport::read_file(tallyd_test::kDataFile);
  const std::string got = hup_and_get();
  EXPECT_EQ(wait_daemon(), 0);

  EXPECT_EQ(rows_now, "chain.pkg=" + digest + "\n");
  ASSERT_EQ(file.size(), static_cast<size_t>(ZKV_RECORD_SIZE));
  EXPECT_STREQ(file.c_str(), "chain.pkg");
  EXPECT_EQ(tallykit::hex(std::vector<uint8_t>(file.begin() + ZKV_NAME_FIELD, file.end())), digest);
  EXPECT_EQ(got.substr(0, got.find('\n') + 1), "1 " + digest + "\n") << got;
  EXPECT_EQ(testsupport::read_file(kResult), "0");
  EXPECT_EQ(testsupport::read_file(kReport).rfind("\nPACKAGE chain.pkg\n", 0), 0u);
  EXPECT_EQ(testsupport::read_file(victim), "precious");
  std::cout << "rows " << std::count(rows_now.begin(), rows_now.end(), '\n') << ", data-file records "
            << file.size() / ZKV_RECORD_SIZE << ", handed out "
            << std::count(got.begin(), got.end(), '\n') - 2 << " (then the eof)\n";
  std::vector<std::string> all = names;
  all.push_back(TALLY_MSG_TURN_FILE);
  for (const auto& name : all) {
    SCOPED_TRACE(name);
    const auto aside = testsupport::moved_aside(name);
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_TRUE(testsupport::holds_planted_entries(aside[0], victim));
    struct stat st {};
    // SQLite's journal is gone once the row is in, it never made a WAL, and
    // the daemon removed its semaphore when it ended.
    if (name == names[0] || name == names[3] || name == names[4]) {
      EXPECT_NE(lstat(name.c_str(), &st), 0);
      continue;
    }
    ASSERT_EQ(lstat(name.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_nlink, 1u);
  }
}

// A daemon already draining closes an extend without a reply: the run still
// passes and the row is written.
TEST_F(VouchimageEndToEnd, DrainingDaemonClosesWithoutReplyAndTheRowIsKept) {
  std::string digest = make("d.pkg", {"signer=primary-production"});
  pid_t daemon = start();
  kill(daemon, SIGHUP);
  wait_for_log_or_fail("Receive signal 1 sighup_rcvd 1");
  auto r = vouchimage("d.pkg");
  EXPECT_EQ(r.status, 0) << r.err;
  expect_log("Socket EOF on fd=", LOG_INFO);
  expect_log("Error reading ack from tallyrd.", LOG_ERR);
  EXPECT_EQ(rows(), "d.pkg=" + digest + "\n");
  EXPECT_EQ(ctl({"sem", "value"}).out, "1\n");
}

}  // namespace
