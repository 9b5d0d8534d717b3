// The measurement database, through record_measurement_row_at on a database
// in a private directory; SQLite itself reads the rows back.
#include <signal.h>
#include <sqlite3.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <functional>
#include <iostream>
#include <new>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "log_capture.h"
#include "measurement/measurement_records.h"
#include "planted.h"
#include "testsupport.h"

namespace {

using Digest = std::array<uint8_t, 64>;
using Rows = std::vector<std::pair<std::string, std::string>>;

Digest digest_of(uint8_t seed) {
  Digest d;
  for (size_t i = 0; i < d.size(); ++i) d[i] = static_cast<uint8_t>(seed * 57 + i * 3);
  return d;
}

std::string hex_of(const Digest& d) {
  std::string s;
  for (uint8_t b : d) {
    char two[3];
    snprintf(two, sizeof two, "%02X", b);
    s += two;
  }
  return s;
}

Rows read_rows(const std::string& db_path) {
  sqlite3* db = nullptr;
  Rows rows;
  EXPECT_EQ(sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  // The hexadecimal case is free: compare in upper case.
  EXPECT_EQ(sqlite3_prepare_v2(db, "SELECT pkg, upper(qiv) FROM package_qiv_sums ORDER BY rowid", -1,
                               &st, nullptr),
            SQLITE_OK);
  while (sqlite3_step(st) == SQLITE_ROW)
    rows.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)),
                      reinterpret_cast<const char*>(sqlite3_column_text(st, 1)));
  sqlite3_finalize(st);
  sqlite3_close(db);
  return rows;
}

class MeasurementRow : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testsupport::make_temp_dir("zkvdb");
    db_ = dir_ + "/zkvqiv.db";
    logcap::take();
  }
  void TearDown() override { testsupport::remove_tree(dir_); }
  void insert(const std::string& name, const Digest& d) {
    record_measurement_row_at(db_.c_str(), name.c_str(), d.data());
  }
  std::string success(const std::string& name) const {
    return "INFO: Collected ZKV data in database " + db_ + " for package " + name + ".\n";
  }
  std::string dir_, db_;
};

TEST_F(MeasurementRow, NamesWithQuotesAreStoredAsTheyAre) {
  const std::vector<std::string> names = {"plain.pkg", "it's.pkg",
                                          "x'); DROP TABLE package_qiv_sums;--.pkg"};
  Rows expect;
  for (size_t i = 0; i < names.size(); ++i) {
    insert(names[i], digest_of(static_cast<uint8_t>(i)));
    expect.emplace_back(names[i], hex_of(digest_of(static_cast<uint8_t>(i))));
  }
  EXPECT_EQ(read_rows(db_), expect);
  auto lines = logcap::take();
  ASSERT_EQ(lines.size(), names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(lines[i].level, LOG_INFO);
    EXPECT_EQ(lines[i].text, success(names[i]));
  }
}

TEST_F(MeasurementRow, RowWaitsOutAReader) {
  insert("first.pkg", digest_of(1));
  sqlite3* reader = nullptr;
  ASSERT_EQ(sqlite3_open_v2(db_.c_str(), &reader, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  // A read transaction holds a shared lock until it ends.
  ASSERT_EQ(sqlite3_exec(reader, "BEGIN; SELECT count(*) FROM package_qiv_sums;", nullptr, nullptr,
                         nullptr),
            SQLITE_OK);
  std::thread ender([&] {
    usleep(500 * 1000);
    sqlite3_exec(reader, "COMMIT", nullptr, nullptr, nullptr);
  });
  insert("second.pkg", digest_of(2));
  ender.join();
  sqlite3_close(reader);
  EXPECT_EQ(read_rows(db_), (Rows{{"first.pkg", hex_of(digest_of(1))}, {"second.pkg", hex_of(digest_of(2))}}));
}

// A hot journal that, rolled back into a database of the measurement
// table, leaves the one row ("forged", "66"): the pages of such a database
// as they were before a change, each with the checksum SQLite checks (the
// nonce plus every 200th byte from the page's end), after a header of one
// 512-byte sector.
std::string forged_journal(const std::string& dir) {
  const std::string image = dir + "/forged.db";
  sqlite3* db = nullptr;
  EXPECT_EQ(
      sqlite3_open_v2(image.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr),
      SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db,
                         "CREATE TABLE package_qiv_sums (pkg TEXT, qiv TEXT);"
                         "INSERT INTO package_qiv_sums VALUES ('forged', '66')",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  const std::string pages = testsupport::read_file(image);
  unlink(image.c_str());
  constexpr size_t kPage = 4096, kSector = 512;
  constexpr uint32_t kNonce = 0x5eed1e55;
  EXPECT_EQ(pages.size() % kPage, 0u);
  const auto count = static_cast<uint32_t>(pages.size() / kPage);
  auto be32 = [](uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 8), static_cast<char>(v)};
  };
  std::string journal = "\xd9\xd5\x05\xf9\x20\xa1\x63\xd7" + be32(count) + be32(kNonce) +
                        be32(count) + be32(kSector) + be32(kPage);
  journal.resize(kSector, '\0');
  for (uint32_t n = 0; n < count; ++n) {
    const std::string page = pages.substr(n * kPage, kPage);
    uint32_t sum = kNonce;
    for (int i = static_cast<int>(kPage) - 200; i > 0; i -= 200)
      sum += static_cast<uint8_t>(page[i]);
    journal += be32(n + 1) + page + be32(sum);
  }
  return journal;
}

std::string integrity(const std::string& db_path) {
  sqlite3* db = nullptr;
  std::string result;
  EXPECT_EQ(sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_exec(
      db, "PRAGMA integrity_check",
      [](void* out, int, char** values, char**) {
        *static_cast<std::string*>(out) += values[0] ? values[0] : "NULL";
        return 0;
      },
      &result, nullptr);
  sqlite3_close(db);
  return result;
}

// Objects that another user (a real second uid) leaves at the database's
// own name, in a folder every user may write (as /tmp), and files of root's
// that are not ours in the rule's sense (a second name, writable by others):
// each gives way to a fresh database of ours that holds the row in hand.
// Nothing a link or second name leads to is opened or changed, and a
// directory that holds entries is moved aside with its entries untouched.
TEST_F(MeasurementRow, ObjectsAtTheDatabaseNameGiveWay) {
  SKIP_UNLESS_ROOT();
  ASSERT_EQ(chmod(dir_.c_str(), 01777), 0);  // as /tmp
  const std::string forged = forged_journal(dir_);
  const std::string victim = dir_ + "/victim";
  struct Case {
    std::string what;
    testsupport::Planted kind;  // kForeignFile for root's file
    std::function<void()> plant;
  };
  std::vector<Case> cases;
  for (const auto& c : testsupport::planted_cases())
    cases.push_back({c.name, c.kind,
                     [&, kind = c.kind] { testsupport::plant_as_other_user(kind, db_, victim, forged); }});
  cases.push_back({"a file of root's writable by others", testsupport::Planted::kForeignFile, [&] {
                     testsupport::write_file(db_, forged);
                     ASSERT_EQ(chmod(db_.c_str(), 0666), 0);
                   }});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what + " at the database");
    testsupport::write_file(victim, forged);
    ASSERT_EQ(chmod(victim.c_str(), 0644), 0);
    c.plant();
    logcap::take();
    EXPECT_TRUE(testsupport::finishes_within(5, [&] { insert("x.pkg", digest_of(1)); }));
    EXPECT_EQ(testsupport::read_file(victim), forged);
    struct stat st {};
    ASSERT_EQ(lstat(db_.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode)) << "the planted object is still there";
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_nlink, 1u);
    if (S_ISREG(st.st_mode)) {  // a reader would wait on a FIFO
      EXPECT_EQ(read_rows(db_), (Rows{{"x.pkg", hex_of(digest_of(1))}}));
      EXPECT_EQ(integrity(db_), "ok");
    }
    testsupport::expect_moved_aside(c.kind, db_, victim, forged);
    testsupport::remove_tree(db_);
    unlink(victim.c_str());
  }
  // In process: the failure line, where the name cannot be had (a mount
  // point does not move).
  ASSERT_EQ(mkdir(db_.c_str(), 0755), 0);
  ASSERT_EQ(mount("planted", db_.c_str(), "tmpfs", 0, nullptr), 0);
  logcap::take();
  insert("x.pkg", digest_of(1));
  auto lines = logcap::take();
  ASSERT_EQ(umount(db_.c_str()), 0);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, LOG_ERR);
  EXPECT_EQ(lines[0].text, "ERROR: sqlite3 failed to open ZKV database " + db_ + ", result=14");
}

// A database of root's that an older version left readable by everyone
// (0644) becomes its owner's alone before the first statement, and keeps its
// rows: another user can no longer read it or hold a read transaction in it
// that would keep a later row out.
TEST_F(MeasurementRow, ADatabaseOthersCouldReadBecomesPrivate) {
  SKIP_UNLESS_ROOT();
  ASSERT_EQ(chmod(dir_.c_str(), 01777), 0);  // as /tmp
  sqlite3* old = nullptr;
  ASSERT_EQ(sqlite3_open_v2(db_.c_str(), &old, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(old,
                         "CREATE TABLE package_qiv_sums (pkg TEXT, qiv TEXT);"
                         "INSERT INTO package_qiv_sums VALUES ('old.pkg', 'AA')",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(old);
  ASSERT_EQ(chmod(db_.c_str(), 0644), 0);
  ASSERT_TRUE(testsupport::as_other_user([&] { return close(open(db_.c_str(), O_RDONLY)) == 0; }))
      << "the old database is readable by everyone";
  insert("new.pkg", digest_of(1));
  struct stat st {};
  ASSERT_EQ(stat(db_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  // Another user tries to read every row and to stay inside a read
  // transaction while the next row is written.
  testsupport::OtherUserProcess reader([&] {
    sqlite3* db = nullptr;
    const bool opened =
        sqlite3_open_v2(db_.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
        sqlite3_exec(db, "BEGIN; SELECT * FROM package_qiv_sums;", nullptr, nullptr, nullptr) ==
            SQLITE_OK;
    return std::string(opened ? "reading" : "refused: ") + (opened ? "" : sqlite3_errmsg(db));
  });
  EXPECT_EQ(reader.report().rfind("refused: ", 0), 0u) << reader.report();
  logcap::take();
  insert("next.pkg", digest_of(2));
  EXPECT_EQ(logcap::take().size(), 1u);
  EXPECT_EQ(read_rows(db_), (Rows{{"old.pkg", "AA"},
                                  {"new.pkg", hex_of(digest_of(1))},
                                  {"next.pkg", hex_of(digest_of(2))}}));
}

// Objects that another user (a real second uid) leaves at the names of the
// files SQLite keeps beside a database that holds a row, in a folder every
// user may write (as /tmp): the object is moved aside, never opened,
// followed or taken over (a directory does not become root's, one holding
// entries keeps them aside), and the row in hand is written.  A second name
// of a file of root's loses that name only.
TEST_F(MeasurementRow, ObjectsAtTheJournalOrWalNameGiveWay) {
  SKIP_UNLESS_ROOT();
  ASSERT_EQ(chmod(dir_.c_str(), 01777), 0);  // as /tmp
  const std::string forged = forged_journal(dir_);
  // Beside a database that holds a row, SQLite opens what it finds; beside
  // none yet (or an empty one), it removes it.
  for (const bool first_row : {false, true}) {
    for (const char* suffix : {"-journal", "-wal"}) {
      for (const auto& c : testsupport::planted_cases()) {
        SCOPED_TRACE(std::string(c.name) + " at " + suffix + (first_row ? ", no database" : ""));
        Rows rows;
        if (!first_row) {
          insert("genuine.pkg", digest_of(2));
          rows.emplace_back("genuine.pkg", hex_of(digest_of(2)));
        }
        rows.emplace_back("x.pkg", hex_of(digest_of(1)));
        const std::string victim = dir_ + "/victim";
        testsupport::write_file(victim, forged);
        ASSERT_EQ(chmod(victim.c_str(), 0644), 0);
        const std::string target = db_ + suffix;
        testsupport::plant_as_other_user(c.kind, target, victim, forged);
        logcap::take();
        EXPECT_TRUE(testsupport::finishes_within(5, [&] { insert("x.pkg", digest_of(1)); }));
        EXPECT_EQ(testsupport::read_file(victim), forged);
        struct stat st {};
        if (lstat(target.c_str(), &st) == 0) {
          EXPECT_TRUE(S_ISREG(st.st_mode)) << "the planted object is still there";
          EXPECT_EQ(st.st_uid, 0u);
          EXPECT_EQ(st.st_nlink, 1u);
        }
        EXPECT_EQ(read_rows(db_), rows);
        EXPECT_EQ(integrity(db_), "ok");
        testsupport::expect_moved_aside(c.kind, target, victim, forged);
        testsupport::remove_tree(target);
        unlink(db_.c_str());
        unlink(victim.c_str());
      }
    }
  }
}

// The database and the files SQLite makes beside it are their owner's alone:
// no other user can open one and hold a lock in it.
TEST_F(MeasurementRow, DatabaseIsMadeForItsOwnerAlone) {
  insert("a.pkg", digest_of(1));
  struct stat st {};
  ASSERT_EQ(stat(db_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// Another user plants a forged hot journal, again and again, while rows are
// inserted: SQLite's own opens meet it between any check by name and the
// open, and remove it.  Every row reported written stays, in order, nothing
// forged gets in, and the database stays sound.
TEST_F(MeasurementRow, ARacingJournalPlanterGetsNothingIn) {
  SKIP_UNLESS_ROOT();
  ASSERT_EQ(chmod(dir_.c_str(), 01777), 0);  // as /tmp
  const std::string forged = forged_journal(dir_);
  insert("first.pkg", digest_of(0));
  Rows acked{{"first.pkg", hex_of(digest_of(0))}};
  const std::string journal = db_ + "-journal";
  const std::string staged = dir_ + "/staged";
  // The planter's journals that were gone (removed, or replaced by SQLite's
  // own) when it came to remove them itself.
  auto* met = static_cast<std::atomic<int>*>(
      mmap(nullptr, sizeof(std::atomic<int>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(met, MAP_FAILED);
  new (met) std::atomic<int>(0);
  const pid_t planter = fork();
  ASSERT_GE(planter, 0);
  if (planter == 0) {
    if (setgid(testsupport::kOtherUser) != 0 || setuid(testsupport::kOtherUser) != 0) _exit(1);
    for (;;) {
      testsupport::write_file(staged, forged);
      // Refused while SQLite's own journal is there.
      const bool placed = rename(staged.c_str(), journal.c_str()) == 0;
      usleep(100);
      if (unlink(journal.c_str()) != 0 && placed) ++*met;
      usleep(100);
    }
  }
  // At least 600 rows are tried, and more (up to 20,000) until both sides
  // have had their turn: on a loaded machine the planter wins most races.
  constexpr int kRuns = 600, kMaxRuns = 20000;
  constexpr size_t kAckedAtLeast = kRuns / 10;
  int failed = 0;
  for (int i = 1; i <= kMaxRuns && (i <= kRuns || met->load() == 0 || acked.size() <= kAckedAtLeast); ++i) {
    const std::string name = testsupport::cat("p", std::to_string(i), ".pkg");
    const Digest d = digest_of(static_cast<uint8_t>(i));
    insert(name, d);
    const auto lines = logcap::take();
    if (!logcap::matching(lines, success(name)).empty())
      acked.emplace_back(name, hex_of(d));
    else
      ++failed;
  }
  kill(planter, SIGKILL);
  ASSERT_EQ(waitpid(planter, nullptr, 0), planter);
  unlink(journal.c_str());
  EXPECT_GT(met->load(), 0) << "the planter's journal never met an insert";
  std::cout << "planted journals met: " << met->load() << ", rows written " << acked.size()
            << ", not written " << failed << "\n";
  munmap(met, sizeof(std::atomic<int>));
  EXPECT_GT(acked.size(), kAckedAtLeast) << "hardly a row was written";
  const Rows rows = read_rows(db_);
  const auto foreign =
      std::count_if(rows.begin(), rows.end(), [](const auto& r) { return r.first == "forged"; });
  const auto lost = std::count_if(acked.begin(), acked.end(), [&](const auto& r) {
    return std::find(rows.begin(), rows.end(), r) == rows.end();
  });
  EXPECT_EQ(foreign, 0) << "forged rows";
  EXPECT_EQ(lost, 0) << "rows lost of " << acked.size() << " reported written";
  EXPECT_TRUE(rows == acked) << "rows that were not reported written, or out of order";
  EXPECT_EQ(integrity(db_), "ok");
}

}  // namespace
