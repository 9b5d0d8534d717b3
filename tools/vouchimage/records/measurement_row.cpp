// The measurement database: one row (package name, hexadecimal digest) per
// extend handed to tallyd.  The database and its journal sit under fixed
// names in /tmp, so both are checked before SQLite is let near them: a
// planted hot journal would be rolled into the database.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "hextostring.h"
#include "measurement_records.h"
#include "trusted_file.h"

namespace {

constexpr size_t kStatementSize = 512;
constexpr int kBusyTimeoutMs = 5000;
constexpr char kCreate[] = "CREATE TABLE IF NOT EXISTS package_qiv_sums (pkg TEXT, qiv TEXT)";
constexpr char kInsert[] = "INSERT INTO package_qiv_sums (pkg, qiv) VALUES (?1, ?2)";

// Creates the database file if needed and checks it and any journal.
bool database_files_trusted(const char* db_path) {
  int fd = open(db_path, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  // Our descriptor is closed before SQLite opens the path: closing another
  // descriptor of the file would drop the locks SQLite holds on it.
  bool ok = records::check_trusted_file(fd, true) == 0;
  close(fd);
  if (!ok) return false;
  std::string journal = std::string(db_path) + "-journal";
  struct stat st;
  if (lstat(journal.c_str(), &st) != 0) return errno == ENOENT;
  return records::check_trusted_stat(st, true) == 0;
}

struct FreeDeleter {
  void operator()(char* p) const { std::free(p); }
};

}  // namespace

extern "C" void record_measurement_row_at(const char* db_path, const char* name,
                                          const uint8_t* digest) noexcept {
  if (!db_path || !name || !digest) return;
  std::unique_ptr<char, FreeDeleter> statement(static_cast<char*>(std::malloc(kStatementSize)));
  if (!statement) {
    syslog(LOG_ERR, "ERROR: sqlite3 failed to allocate buffer");
    return;
  }
  std::memcpy(statement.get(), kInsert, sizeof kInsert);
  if (!database_files_trusted(db_path)) {
    syslog(LOG_ERR, "ERROR: sqlite3 failed to open ZKV database %s, result=%d", db_path,
           SQLITE_CANTOPEN);
    return;
  }
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(db_path, &db,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX |
                               SQLITE_OPEN_NOFOLLOW,
                           nullptr);
  if (rc != SQLITE_OK) {
    syslog(LOG_ERR, "ERROR: sqlite3 failed to open ZKV database %s, result=%d", db_path, rc);
    sqlite3_close(db);
    return;
  }
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  char hex[144];
  hextostring(digest, hex, 64, 1);

  char* errtext = nullptr;
  const char* failed_statement = kCreate;
  rc = sqlite3_exec(db, kCreate, nullptr, nullptr, &errtext);
  if (rc == SQLITE_OK) {
    failed_statement = statement.get();
    sqlite3_stmt* insert = nullptr;
    rc = sqlite3_prepare_v2(db, statement.get(), -1, &insert, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_bind_text(insert, 1, name, -1, SQLITE_STATIC);
    if (rc == SQLITE_OK) rc = sqlite3_bind_text(insert, 2, hex, -1, SQLITE_STATIC);
    if (rc == SQLITE_OK) {
      rc = sqlite3_step(insert);
      if (rc == SQLITE_DONE) rc = SQLITE_OK;
    }
    if (rc != SQLITE_OK) errtext = sqlite3_mprintf("%s", sqlite3_errmsg(db));
    sqlite3_finalize(insert);
  }
  if (rc != SQLITE_OK)
    syslog(LOG_ERR, "ERROR: sqlite3 failed to execute,result=%d %s (stat:%s)", rc,
           errtext ? errtext : "NULL", failed_statement);
  else
    syslog(LOG_INFO, "INFO: Collected ZKV data in database %s for package %s.\n", db_path, name);
  sqlite3_close(db);
  sqlite3_free(errtext);
}

extern "C" void record_measurement_row(const char* name, const uint8_t* digest) noexcept {
  record_measurement_row_at(ZKV_DATABASE, name, digest);
}
