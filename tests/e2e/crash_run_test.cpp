// The crash-and-concurrency runs: one tallyd, 32 workers each running the
// real vouchimage (verification stub preloaded) over packages of its own and
// 8 packages every worker records.  In the crash run about one run in six is
// SIGKILLed at random or at a chosen point and run again until it exits 0;
// the other run kills nothing.  Afterwards the data file, the database and
// tallyd's hand-out hold every measurement, and nothing else; the
// semaphore's one token is back, and a turn was taken over only where a
// client died inside it.
#include <signal.h>
#include <sqlite3.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "crash_worker.h"
#include "tallykit.h"
#include "testsupport.h"

namespace {

using crash_run::Kill;

constexpr int kWorkers = 32;
constexpr char kDataFile[] = "/tmp/package_qiv_sums";
constexpr char kDatabase[] = "/tmp/zkvqiv.db";
constexpr char kSemFile[] = "/dev/shm/sem.tallyd_msg_sem";

// The COUNT own package numbers of a worker: with 1, 10, 100 and 1000 each
// name is a prefix of others (c07-p1, c07-p10, c07-p100).
std::vector<int> own_numbers(int count) {
  std::vector<int> n;
  for (int i = 1; i <= count - 5; ++i) n.push_back(i);
  for (int i : {100, 101, 110, 111, 1000}) n.push_back(i);
  return n;
}

// Recorded by every worker; prefixes of each other and of the own names.
const std::vector<std::string> kSharedNames = {"c",         "c0",        "c07-p1x",   "common",
                                               "common-1",  "common-10", "common-100", "c07-p1000.pkg"};

// A digest of its own for each name.
std::string digest_of(const std::string& name) {
  uint64_t h = 1469598103934665603ULL;
  for (unsigned char c : name) h = (h ^ c) * 1099511628211ULL;
  std::string d(64, '\0');
  for (size_t i = 0; i < d.size(); i += 8) {
    h += 0x9E3779B97F4A7C15ULL;
    uint64_t z = h;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    z ^= z >> 31;
    std::memcpy(&d[i], &z, 8);
  }
  return d;
}

using tallykit::hex;

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// A package whose one signature envelope starts with DIGEST: the stub hands
// out the first 64 bytes of the envelope as the verified digest.
std::string package_bytes(const std::string& digest) {
  constexpr uint32_t kEnvelopeLength = 80;
  constexpr uint32_t kHeaderLength = 144 + 8 + kEnvelopeLength;
  std::string b(kHeaderLength, '\0');
  auto be32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (24 - 8 * i));
  };
  be32(64, kHeaderLength);
  be32(144, 12);
  be32(148, kEnvelopeLength);
  b.replace(152, 64, digest);
  return b;
}

// The start time of a live process PID (clock ticks after boot), or -1 when
// it is gone or a zombie.
long start_time_of(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  size_t close = stat.rfind(") ");
  if (close == std::string::npos) return -1;
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  for (int i = 3; i <= 22 && fields >> field; ++i) {
    if (i == 3 && field == "Z") return -1;
    if (i == 22) return std::stol(field);
  }
  return -1;
}

struct DbRow {
  std::string name, qiv;
};

// integrity_check's answer and every row.
std::pair<std::string, std::vector<DbRow>> read_database() {
  sqlite3* db = nullptr;
  std::pair<std::string, std::vector<DbRow>> out;
  if (sqlite3_open_v2(kDatabase, &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return out;
  }
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr);
  while (sqlite3_step(st) == SQLITE_ROW) out.first += reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
  sqlite3_finalize(st);
  sqlite3_prepare_v2(db, "SELECT pkg, qiv FROM package_qiv_sums", -1, &st, nullptr);
  while (sqlite3_step(st) == SQLITE_ROW) {
    auto text = [&](int col) {
      const unsigned char* t = sqlite3_column_text(st, col);
      return t ? std::string(reinterpret_cast<const char*>(t)) : std::string("(null)");
    };
    out.second.push_back({text(0), text(1)});
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  return out;
}

template <typename T>
T* shared_array(size_t n) {
  void* p = mmap(nullptr, n * sizeof(T), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  T* a = static_cast<T*>(p);
  for (size_t i = 0; i < n; ++i) new (&a[i]) T();
  return a;
}

struct Plan {
  int own_packages;  // of each worker, besides the shared ones
  int kill_one_in;   // 0: no run is killed
};

void run_measurements(const Plan& plan) {
  tallykit::become_subreaper();
  uint64_t seed = std::random_device{}();
  if (const char* s = std::getenv("CRASH_RUN_SEED")) seed = std::strtoull(s, nullptr, 0);
  std::printf("seed %llu (set CRASH_RUN_SEED to repeat)\n", static_cast<unsigned long long>(seed));

  // The packages: each worker's own, then its copies of the shared ones.
  std::map<std::string, std::string> digests;  // name -> digest
  std::vector<crash_run::WorkerSetup> setups(kWorkers);
  std::mt19937_64 rng(seed);
  for (int w = 0; w < kWorkers; ++w) {
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "c%02d-p", w);
    std::string dir = "/tmp/packages/w" + std::to_string(w);
    ASSERT_EQ(testsupport::sh("mkdir -p " + dir).status, 0);
    std::vector<std::string> names = kSharedNames;
    for (int n : own_numbers(plan.own_packages)) names.push_back(prefix + std::to_string(n));
    std::shuffle(names.begin(), names.end(), rng);
    auto& s = setups[w];
    s.vouchimage = VOUCHIMAGE;
    s.verify_stub = VERIFY_STUB;
    s.fault_library = tallykit::fault_library_path();
    s.seed = rng();
    s.kill_one_in = plan.kill_one_in;
    for (const auto& name : names) {
      digests.emplace(name, digest_of(name));
      s.packages.push_back(dir + "/" + name);
      testsupport::write_file(s.packages.back(), package_bytes(digests[name]));
    }
  }
  std::set<std::string> distinct;
  for (const auto& [name, d] : digests) distinct.insert(d);
  ASSERT_EQ(digests.size(), kWorkers * plan.own_packages + kSharedNames.size());
  ASSERT_EQ(distinct.size(), digests.size()) << "every name has a digest of its own";

  // The daemon.
  tallykit::Child parent({TALLYD});
  ASSERT_EQ(parent.wait(), 0);
  auto ready = testsupport::run({tallykit::tallyctl_path(), "wait-ready", "30"});
  ASSERT_EQ(ready.status, 0) << ready.err;
  auto pids = tallykit::pids_of("tallyd");
  ASSERT_EQ(pids.size(), 1u);
  const pid_t daemon = pids[0];
  const long daemon_start = start_time_of(daemon);
  ASSERT_GE(daemon_start, 0);

  // The workers.
  auto* figures = shared_array<crash_run::WorkerFigures>(kWorkers);
  ASSERT_NE(figures, nullptr);
  auto started = std::chrono::steady_clock::now();
  std::vector<pid_t> workers;
  for (int w = 0; w < kWorkers; ++w) {
    pid_t pid = fork();
    if (pid == 0) {
      crash_run::run_worker(setups[w], figures[w]);
      _exit(0);
    }
    ASSERT_GT(pid, 0);
    workers.push_back(pid);
  }
  for (pid_t pid : workers) {
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "worker status " << status;
  }
  std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;

  // The figures, and every run's time.
  long runs = 0, killed[static_cast<int>(Kill::kCount)] = {};
  double longest = 0;
  for (int w = 0; w < kWorkers; ++w) {
    const auto& f = figures[w];
    runs += f.runs;
    for (int k = 0; k < static_cast<int>(Kill::kCount); ++k) killed[k] += f.killed[k];
    longest = std::max(longest, f.longest_run_s);
    EXPECT_FALSE(f.stopped) << "worker " << w << ": a run of " << f.bad_package << " never ended";
    EXPECT_EQ(f.bad_status, 0) << "worker " << w << ": " << f.bad_package;
  }
  std::printf("runs %ld in %.1f s, longest %.3f s\n", runs, took.count(), longest);
  for (int k = 1; k < static_cast<int>(Kill::kCount); ++k)
    std::printf("killed %s %ld\n", crash_run::kill_name(static_cast<Kill>(k)), killed[k]);
  auto take_overs = tallykit::find_log("semaphore not returned by a client, taking it over.");
  auto dropped = tallykit::find_log("of a partial record at the end of zkv data file.");
  std::printf("take-overs %zu, partial records dropped %zu\n", take_overs.size(), dropped.size());
  for (const auto& lines : {take_overs, dropped})
    for (const auto& line : lines) EXPECT_EQ(line.level(), LOG_WARNING) << line.text;
  // Every torn record is cut off by the next append, which logs it.
  EXPECT_GE(dropped.size(), static_cast<size_t>(killed[static_cast<int>(Kill::kTornRecord)]));
  EXPECT_EQ(killed[0], 0) << "runs killed with no kill planned";
  for (int k = 1; plan.kill_one_in > 0 && k < static_cast<int>(Kill::kCount); ++k)
    EXPECT_GT(killed[k], 0) << "no run died at " << crash_run::kill_name(static_cast<Kill>(k));
  for (const auto& line : tallykit::find_log("sem_wait failed")) ADD_FAILURE() << line.text;

  // The turn: the daemon's one token is back in the semaphore, and every
  // take-over follows a client that died holding the token (each kill at
  // these points did; a timer kill may have).
  auto value = testsupport::run({tallykit::tallyctl_path(), "sem", "value"});
  EXPECT_EQ(value.out, "1\n") << value.err;
  long in_turn = 0;
  for (Kill k : {Kill::kAfterConnect, Kill::kAfterExtend, Kill::kDatabaseWrite, Kill::kBeforePost})
    in_turn += killed[static_cast<int>(k)];
  EXPECT_GE(static_cast<long>(take_overs.size()), in_turn);
  EXPECT_LE(static_cast<long>(take_overs.size()), in_turn + killed[static_cast<int>(Kill::kTimer)]);

  // The same daemon still runs.
  pids = tallykit::pids_of("tallyd");
  ASSERT_EQ(pids, std::vector<pid_t>{daemon}) << "tallyd was replaced or died";
  ASSERT_EQ(start_time_of(daemon), daemon_start) << "tallyd died";

  // The data file: whole records, one per name, each with its digest.
  std::string file = testsupport::read_file(kDataFile);
  EXPECT_EQ(file.size() % 320, 0u) << file.size();
  std::map<std::string, int> records;
  for (size_t at = 0; at + 320 <= file.size(); at += 320) {
    std::string name(file.data() + at, strnlen(file.data() + at, 256));
    ++records[name];
    auto it = digests.find(name);
    if (it == digests.end()) {
      ADD_FAILURE() << "a record of no package: '" << name << "'";
      continue;
    }
    EXPECT_EQ(hex(file.substr(at + 256, 64)), hex(it->second)) << name;
  }
  for (const auto& [name, d] : digests) EXPECT_EQ(records[name], 1) << name;

  // The database: sound, at least one row per name, each with its digest.
  auto [integrity, rows] = read_database();
  EXPECT_EQ(integrity, "ok");
  std::map<std::string, int> row_count;
  for (const auto& r : rows) {
    ++row_count[r.name];
    auto it = digests.find(r.name);
    if (it == digests.end()) {
      ADD_FAILURE() << "a row of no package: '" << r.name << "'";
      continue;
    }
    EXPECT_EQ(lower(r.qiv), hex(it->second)) << r.name;
  }
  for (const auto& [name, d] : digests) EXPECT_GE(row_count[name], 1) << name;
  std::printf("rows %zu for %zu names\n", rows.size(), digests.size());

  // The hand-out: every digest at least once, nothing else, then the eof.
  kill(daemon, SIGHUP);
  EXPECT_FALSE(tallykit::wait_for_log("Receive signal 1 sighup_rcvd 1", 1, std::chrono::seconds(30)).empty());
  const std::string get_digest(64, '\x5a');
  auto got = testsupport::run({tallykit::tallyctl_path(), "get", hex(get_digest)});
  std::istringstream lines(got.out);
  std::map<std::string, int> handed;
  std::map<std::string, std::string> name_of_hex;
  for (const auto& [name, d] : digests) name_of_hex[hex(d)] = name;
  std::vector<std::string> tail;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("1 ", 0) == 0 && tail.empty()) {
      std::string d = line.substr(2);
      auto it = name_of_hex.find(d);
      if (it == name_of_hex.end()) ADD_FAILURE() << "handed out a digest of no package: " << d;
      else ++handed[it->second];
    } else {
      tail.push_back(line);
    }
  }
  EXPECT_EQ(tail, (std::vector<std::string>{"3 " + hex(get_digest), "closed"}));
  long total = 0;
  for (const auto& [name, d] : digests) {
    EXPECT_GE(handed[name], 1) << name << " never handed out";
    total += handed[name];
  }
  std::printf("handed out %ld for %zu names\n", total, digests.size());
  auto status = tallykit::wait_pid(daemon, std::chrono::seconds(30));
  ASSERT_TRUE(status.has_value()) << "tallyd still runs after the hand-out";
  EXPECT_EQ(*status, 0);
  struct stat st;
  EXPECT_NE(stat(kSemFile, &st), 0) << "the semaphore is left behind";
}

TEST(e2e, crash_and_concurrency) {
  SKIP_UNLESS_NSRUN();
  run_measurements({50, 6});
}

// Thousands of turns with none killed: not one is taken over.
TEST(e2e, concurrency_without_kills) {
  SKIP_UNLESS_NSRUN();
  run_measurements({100, 0});
}

}  // namespace
