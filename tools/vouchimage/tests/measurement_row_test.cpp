// The measurement database, through record_measurement_row_at on a database
// in a private directory; SQLite itself reads the rows back.
#include <sqlite3.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "log_capture.h"
#include "measurement_records.h"
#include "testsupport.h"

namespace {

using Digest = std::array<uint8_t, 64>;
using Rows = std::vector<std::pair<std::string, std::string>>;

// Fills a digest from its seed, wrapping modulo 256: seed 1 gives 57, 60, 63 and so on. Since 57
// is odd, two different seeds differ in every byte, so a row stored with the wrong digest cannot
// compare equal.
Digest digest_of(uint8_t seed) {
  Digest d;
  for (size_t i = 0; i < d.size(); ++i) d[i] = static_cast<uint8_t>(seed * 57 + i * 3);
  return d;
}

// Upper case, to match the upper(qiv) that read_rows selects.
std::string hex_of(const Digest& d) {
  std::string s;
  for (uint8_t b : d) {
    // Two digits and the terminating NUL.
    char two[3];
    snprintf(two, sizeof two, "%02X", b);
    s += two;
  }
  return s;
}

// Reads through a connection of its own, so it sees only what was committed. Rows come back in
// rowid order, which here is the order of insertion.
Rows read_rows(const std::string& db_path) {
  sqlite3* db = nullptr;
  Rows rows;
  // Read-only without the create flag: a database that was never made fails here instead of
  // appearing empty.
  EXPECT_EQ(sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  // The hexadecimal case is free: compare in upper case.
  EXPECT_EQ(sqlite3_prepare_v2(db, "SELECT pkg, upper(qiv) FROM package_qiv_sums ORDER BY rowid", -1,
                               &st, nullptr),
            SQLITE_OK);
  // SQLite's text pointers last only until the next step, so each row is copied into strings at
  // once.
  while (sqlite3_step(st) == SQLITE_ROW)
    rows.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)),
                      reinterpret_cast<const char*>(sqlite3_column_text(st, 1)));
  // The statement goes first: sqlite3_close refuses a connection that still has one.
  sqlite3_finalize(st);
  sqlite3_close(db);
  return rows;
}

class MeasurementRow : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testsupport::make_temp_dir("zkvdb");
    db_ = dir_ + "/zkvqiv.db";
    // Drops lines captured earlier, so that a test can count its own.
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
  // The third name would close the string literal and drop the table if it were pasted into the
  // SQL text.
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
  // The insert below blocks this thread, so the read transaction has to be ended from another one.
  // Until the join, only that thread touches the reader connection.
  std::thread ender([&] {
    usleep(500 * 1000);
    sqlite3_exec(reader, "COMMIT", nullptr, nullptr, nullptr);
  });
  insert("second.pkg", digest_of(2));
  ender.join();
  sqlite3_close(reader);
  // An insert that gave up on the busy database would leave only the first row.
  EXPECT_EQ(read_rows(db_), (Rows{{"first.pkg", hex_of(digest_of(1))}, {"second.pkg", hex_of(digest_of(2))}}));
}

TEST_F(MeasurementRow, PlantedDatabaseOrJournalIsRefused) {
  struct Case {
    const char* what;
    void (*plant)(const std::string& db, const std::string& victim);
  };
  const Case cases[] = {
      {"symlinked database",
       [](const std::string& db, const std::string& v) { ASSERT_EQ(symlink(v.c_str(), db.c_str()), 0); }},
      {"database writable by others",
       [](const std::string& db, const std::string&) {
         testsupport::write_file(db, "");
         ASSERT_EQ(chmod(db.c_str(), 0666), 0);
       }},
      {"journal writable by others",
       [](const std::string& db, const std::string&) {
         // The database itself does not exist in the journal cases; the journal alone must cause
         // the refusal.
         testsupport::write_file(db + "-journal", "planted");
         // Set by chmod because the umask does not apply to it.
         ASSERT_EQ(chmod((db + "-journal").c_str(), 0666), 0);
       }},
      {"symlinked journal",
       [](const std::string& db, const std::string& v) {
         ASSERT_EQ(symlink(v.c_str(), (db + "-journal").c_str()), 0);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string victim = dir_ + "/victim";
    testsupport::write_file(victim, "precious");
    c.plant(db_, victim);
    logcap::take();
    insert("x.pkg", digest_of(1));
    auto lines = logcap::take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, LOG_ERR);
    // 14 is SQLITE_CANTOPEN.
    EXPECT_EQ(lines[0].text, "ERROR: sqlite3 failed to open ZKV database " + db_ + ", result=14");
    // Matters for the symlink cases, where a write through the link would land in the victim.
    EXPECT_EQ(testsupport::read_file(victim), "precious");
    // Removes a link, not its target. Each case needs the names free, as symlink fails on an
    // existing one; names a case never made are simply not found.
    unlink(db_.c_str());
    unlink((db_ + "-journal").c_str());
    unlink(victim.c_str());
  }
}

}  // namespace
