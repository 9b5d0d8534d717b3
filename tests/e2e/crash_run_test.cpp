// The crash-and-concurrency run: whatever point a vouchimage run is killed
// at, the data file keeps one whole record per package, the database stays
// sound, the daemon lives on and hands out every measurement, and no run
// waits more than a few seconds for its turn.
#include <fcntl.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tallyd_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;
using tallyd_test::TallyD;

constexpr int kWorkers = 32;
constexpr int kOwnPackages = 50;
constexpr int kSharedPackages = 8;
constexpr char kDatabase[] = "/tmp/zkvqiv.db";

struct Package {
  std::string name, path, digest_hex;
};

void put_be32(std::string& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (24 - 8 * i));
}

// A package for the verification stub: one envelope whose first 64 bytes
// are the package's digest.
Package make_package(const std::string& dir, const std::string& name, uint32_t seed) {
  std::string digest(64, '\0');
  std::mt19937 rng(seed);
  for (auto& c : digest) c = static_cast<char>(rng());
  std::string bytes(144, '\0');
  put_be32(bytes, 64, 300);
  bytes.resize(152);
  put_be32(bytes, 144, 12);
  put_be32(bytes, 148, 80);
  bytes += digest + std::string(16, 'e');
  bytes.resize(300);
  Package p{name, dir + "/" + name, tallykit::hex(std::vector<uint8_t>(digest.begin(), digest.end()))};
  testsupport::write_file(p.path, bytes);
  return p;
}

// The ways a run is killed.
std::vector<std::map<std::string, std::string>> fault_points() {
  return {
      {{"FAULT_KILL_AT", "write:1:/tmp/package_qiv_sums"}},     // before the data-file write
      {{"FAULT_SHORT_WRITE", "SHORT:/tmp/package_qiv_sums"}},   // in the middle of it
      {{"FAULT_KILL_AT", "send:1"}},                            // connected, nothing sent
      {{"FAULT_KILL_AT", "pwrite64:1:/tmp/zkvqiv.db-journal"}}, // extend sent, row begun
      {{"FAULT_KILL_AT", "pwrite64:2:/tmp/zkvqiv.db"}},         // inside the row's commit
      {{"FAULT_KILL_AT", "sem_post:1"}},                        // row written, turn not given back
  };
}

struct Stats {
  std::atomic<int> runs{0}, killed{0};
  std::atomic<long> longest_ms{0};
};

// Runs vouchimage on PACKAGE with ENV; KILL_AFTER_MS >= 0 kills it then.
int run_once(const std::string& package, const std::map<std::string, std::string>& env, int kill_after_ms,
             Stats& stats) {
  auto begin = Clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    execl(VOUCHIMAGE, VOUCHIMAGE, package.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  if (kill_after_ms >= 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(kill_after_ms));
    kill(pid, SIGKILL);
  }
  int status = -1;
  waitpid(pid, &status, 0);
  long ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - begin).count();
  long prev = stats.longest_ms.load();
  while (ms > prev && !stats.longest_ms.compare_exchange_weak(prev, ms)) {
  }
  ++stats.runs;
  if (WIFSIGNALED(status)) ++stats.killed;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Records PACKAGE, killing about one run in six, until a run passes.
void record(const Package& package, std::mt19937& rng, Stats& stats) {
  static const auto points = fault_points();
  for (int attempt = 0; attempt < 50; ++attempt) {
    std::map<std::string, std::string> env = {{"LD_PRELOAD", VERIFY_STUB},
                                               {"ASAN_OPTIONS", "verify_asan_link_order=0"}};
    int kill_after = -1;
    if (rng() % 6 == 0) {
      size_t way = rng() % (points.size() + 1);
      if (way == points.size()) {
        kill_after = static_cast<int>(rng() % 21);
      } else {
        for (auto [k, v] : points[way]) {
          if (v.rfind("SHORT", 0) == 0) v.replace(0, 5, std::to_string(1 + rng() % 319));
          env[k] = v;
        }
        env["LD_PRELOAD"] += ":" + tallykit::fault_library_path();
      }
    }
    if (run_once(package.path, env, kill_after, stats) == 0) return;
  }
  ADD_FAILURE() << package.name << " never recorded";
}

// The differences of GOT from WANT, at most a few, as text ("" when equal).
template <typename Map>
std::string differences(const Map& got, const Map& want) {
  std::string out;
  int shown = 0;
  for (const auto& [k, v] : want)
    if (auto it = got.find(k); (it == got.end() || it->second != v) && shown++ < 5)
      out += (it == got.end() ? "missing " : "wrong ") + k + "\n";
  for (const auto& [k, v] : got)
    if (!want.count(k) && shown++ < 10) out += "extra " + k + "\n";
  return out + (shown > 10 ? "...\n" : "");
}

std::map<std::string, std::string> as_map(const std::set<std::string>& s) {
  std::map<std::string, std::string> m;
  for (const auto& k : s) m[k] = "";
  return m;
}

class CrashRun : public TallyD {};

TEST_F(CrashRun, KilledRunsLoseNothingAndHoldNobodyUp) {
  std::string dir = testsupport::make_temp_dir("crashrun");
  std::map<std::string, std::string> digest_of;  // name -> hex
  std::vector<std::vector<Package>> work(kWorkers);
  std::vector<Package> shared;
  for (int s = 0; s < kSharedPackages; ++s)
    shared.push_back(make_package(dir, "shared-" + std::to_string(s), 1000 + s));
  for (int w = 0; w < kWorkers; ++w) {
    char prefix[8];
    std::snprintf(prefix, sizeof prefix, "c%02d", w);
    // Names that are prefixes of each other: c07-p1, c07-p10, c07-p100 ...
    for (int i = 1; i <= kOwnPackages; ++i) {
      int n = i <= 3 ? (i == 1 ? 1 : i == 2 ? 10 : 100) : i == 10 ? 1000 : i;
      work[w].push_back(make_package(dir, std::string(prefix) + "-p" + std::to_string(n), w * 1000 + i));
    }
    work[w].insert(work[w].end(), shared.begin(), shared.end());
    std::shuffle(work[w].begin(), work[w].end(), std::mt19937(w));
    for (const auto& p : work[w]) digest_of[p.name] = p.digest_hex;
  }

  pid_t daemon = start();
  Stats stats;
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w)
    workers.emplace_back([&, w] {
      std::mt19937 rng(77 + w);
      for (const auto& p : work[w]) record(p, rng, stats);
    });
  for (auto& t : workers) t.join();
  std::printf("crash run: %d runs, %d killed, longest %ld ms\n", stats.runs.load(), stats.killed.load(),
              stats.longest_ms.load());
  EXPECT_GT(stats.killed.load(), 0);
  EXPECT_LT(stats.longest_ms.load(), 10000);
  EXPECT_EQ(tallykit::pids_of("tallyd"), std::vector<pid_t>{daemon});

  // One whole record per name, holding its digest, and nothing else.
  std::string data = testsupport::read_file(tallyd_test::kDataFile);
  EXPECT_EQ(data.size() % 320, 0u);
  std::map<std::string, std::string> in_file;
  for (size_t at = 0; at + 320 <= data.size(); at += 320) {
    std::string name(data.c_str() + at);
    EXPECT_EQ(in_file.count(name), 0u) << "second record of " << name;
    in_file[name] = tallykit::hex(std::vector<uint8_t>(data.begin() + at + 256, data.begin() + at + 320));
  }
  EXPECT_EQ(differences(in_file, digest_of), "") << "data file";

  // A sound database with at least one right row per name and no other.
  auto check = testsupport::run({"sqlite3", kDatabase, "PRAGMA integrity_check"});
  EXPECT_EQ(check.out, "ok\n");
  auto rows = testsupport::run({"sqlite3", kDatabase, "SELECT pkg || ' ' || lower(qiv) FROM package_qiv_sums"});
  std::map<std::string, std::string> in_db;
  std::istringstream lines(rows.out);
  for (std::string l; std::getline(lines, l);) {
    std::string name = l.substr(0, l.find(' ')), hex = l.substr(l.find(' ') + 1);
    EXPECT_EQ(digest_of.count(name), 1u) << l;
    EXPECT_EQ(hex, digest_of[name]) << l;
    in_db[name] = hex;
  }
  EXPECT_EQ(differences(in_db, digest_of), "") << "database";

  // Every digest handed out at least once, nothing else, then the eof.
  std::string got = hup_and_get();
  std::set<std::string> expected, handed;
  for (const auto& [name, hex] : digest_of) expected.insert(hex);
  std::istringstream out(got);
  std::string line, last;
  for (; std::getline(out, line); last = line)
    if (line.rfind("1 ", 0) == 0) handed.insert(line.substr(2));
  EXPECT_EQ(differences(as_map(handed), as_map(expected)), "") << "handed out";
  EXPECT_EQ(wait_daemon(), 0);
  EXPECT_FALSE(sem_exists());
  testsupport::remove_tree(dir);
}

}  // namespace
