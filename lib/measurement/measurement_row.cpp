// The measurement database: one row (package name, hexadecimal digest) per
// extend handed to tallyd.  The database and the files SQLite keeps beside
// it (journal, WAL) sit under fixed names in /tmp, where anyone may put an
// object first: a planted hot journal would be rolled into the database.  So
// every file SQLite opens is checked on SQLite's own descriptor, through the
// file-system layer's "open" call, and every file it opens or creates there
// is this user's alone (mode 0600), so no other user can open it and hold a
// lock in it.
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
#include "measurement/measurement_records.h"
#include "ownedfile/owned_file.h"

namespace {

constexpr size_t kStatementSize = 512;
constexpr int kBusyTimeoutMs = 5000;
constexpr char kCreate[] = "CREATE TABLE IF NOT EXISTS package_qiv_sums (pkg TEXT, qiv TEXT)";
constexpr char kInsert[] = "INSERT INTO package_qiv_sums (pkg, qiv) VALUES (?1, ?2)";

// Only this user reads or locks what SQLite creates.
constexpr int kFileMode = 0600;

using OpenCall = int (*)(const char* path, int flags, int mode);
using UnlinkCall = int (*)(const char* path);
// The file-system layer's own open and unlink, set once before the checked
// ones replace them.
OpenCall layer_open = nullptr;
UnlinkCall layer_unlink = nullptr;

int open_through_layer(const char* path, int flags, mode_t mode) {
  return layer_open(path, flags, static_cast<int>(mode));
}

// The names of the database being written, as SQLite forms the paths it
// opens: the database, the folder it syncs, and the prefix of the files it
// keeps beside the database ("-journal", "-wal", "-shm").
struct DatabaseNames {
  std::string database;
  std::string folder;
};
thread_local const DatabaseNames* writing = nullptr;

// The database itself, or a file SQLite keeps beside it.
bool is_database_file(const char* path) {
  const std::string& db = writing->database;
  return std::strncmp(path, db.c_str(), db.size()) == 0 &&
         (path[db.size()] == '\0' || path[db.size()] == '-');
}

// A file of ours that others may read (a database or journal an older
// version made before its files were made 0600) becomes its owner's alone
// before SQLite reads or writes it.  0 or the errno of a failed change.
int make_private(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return errno;
  if ((st.st_mode & (S_IRWXG | S_IRWXO)) == 0) return 0;
  return fchmod(fd, st.st_mode & S_IRWXU) == 0 ? 0 : errno;
}

// Opens what SQLite asks for, without following a link or waiting on a
// FIFO, and hands it over only when it is a file that no other user can
// have made or changed: a regular file of root or of this user, writable by
// neither group nor others, with one name, made private if others could
// read it.  At the database's name and at those of its journal and WAL, an
// object of anyone else (or a file of ours that fails the rule) is moved
// aside, never opened, and where SQLite creates the file ours is made
// exclusively; a file of ours is kept, rows and hot journal included.
// SQLite also reads its random source and syncs the database's folder;
// those open read-only, the folder only under its own name.
int checked_open(const char* path, int flags, int mode) {
  if (flags & O_CREAT) mode &= kFileMode;
  if (writing && is_database_file(path)) {
    bool not_replaced = false;
    ownedfile::FileDescriptor fd(ownedfile::open_fixed_file(path, flags, static_cast<mode_t>(mode),
                                                            not_replaced, open_through_layer,
                                                            ownedfile::Misfit::kReplace));
    if (!fd) return -1;
    if (const int err = make_private(fd.get())) {
      errno = err;
      return -1;
    }
    return fd.release();
  }
  const int fd = layer_open(path, flags | O_NOFOLLOW | O_NONBLOCK, mode);
  if (fd < 0) return fd;
  struct stat st;
  bool ok = fstat(fd, &st) == 0;
  const bool read_only = (flags & O_ACCMODE) == O_RDONLY;
  if (ok && S_ISREG(st.st_mode))
    ok = ownedfile::owned_file_status(st, true);
  else if (ok && S_ISDIR(st.st_mode))
    ok = read_only && writing && writing->folder == path;
  else if (ok)
    ok = S_ISCHR(st.st_mode) && read_only;
  const int fl = ok ? fcntl(fd, F_GETFL) : -1;
  if (fl >= 0 && fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) == 0) return fd;
  close(fd);
  errno = EPERM;
  return -1;
}

// SQLite removes a journal or WAL that it finds beside an empty database.
// A directory there, which unlink cannot remove, is moved aside instead (and
// stays aside while it holds entries), so the name is free for SQLite's own
// file.
int checked_unlink(const char* path) {
  const int rc = layer_unlink(path);
  if (rc == 0 || errno != EISDIR || !writing || !is_database_file(path)) return rc;
  struct stat st;
  if (lstat(path, &st) != 0) return -1;
  if (const int err = ownedfile::move_aside(path, st)) {
    errno = err;
    return -1;
  }
  return 0;
}

// Puts checked_open and checked_unlink in place of the default file-system
// layer's open and unlink, once per process, before any database is
// opened.  False when that layer has no such calls to replace.
bool open_is_checked() {
  static const bool checked = [] {
    sqlite3_vfs* vfs = sqlite3_vfs_find(nullptr);
    if (!vfs || vfs->iVersion < 3 || !vfs->xGetSystemCall || !vfs->xSetSystemCall) return false;
    layer_open = reinterpret_cast<OpenCall>(vfs->xGetSystemCall(vfs, "open"));
    layer_unlink = reinterpret_cast<UnlinkCall>(vfs->xGetSystemCall(vfs, "unlink"));
    return layer_open && layer_unlink &&
           vfs->xSetSystemCall(vfs, "open", reinterpret_cast<sqlite3_syscall_ptr>(checked_open)) ==
               SQLITE_OK &&
           vfs->xSetSystemCall(vfs, "unlink",
                               reinterpret_cast<sqlite3_syscall_ptr>(checked_unlink)) == SQLITE_OK;
  }();
  return checked;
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
  if (!open_is_checked()) {
    syslog(LOG_ERR, "ERROR: sqlite3 failed to open ZKV database %s, result=%d", db_path,
           SQLITE_CANTOPEN);
    return;
  }
  // The folder as SQLite names it when it syncs the database's directory.
  const std::string path(db_path);
  const size_t slash = path.rfind('/');
  const DatabaseNames names{path, slash == std::string::npos ? "."
                                  : slash == 0               ? "/"
                                                             : path.substr(0, slash)};
  writing = &names;
  struct Done {
    ~Done() { writing = nullptr; }
  } done;
  // SQLite refuses a link at the database's name before it opens anything
  // (SQLITE_OPEN_NOFOLLOW): a link gives way here, as every object that is
  // not ours gives way in the checked open.
  if (struct stat st; lstat(db_path, &st) == 0 && S_ISLNK(st.st_mode))
    ownedfile::move_aside(db_path, st);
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
