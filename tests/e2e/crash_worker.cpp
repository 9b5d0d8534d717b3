/*
 * Runs vouchimage over a worker's packages, killing some runs on purpose and repeating each
 * package until a run exits 0. For every run run_worker draws a kill from the seeded generator,
 * fault_settings turns it into environment variables, and start_run forks and executes the program
 * with them. The parent then waits on a pidfd, reaps the child and adds the outcome to the
 * caller's WorkerFigures. A run that cannot start, overruns its limit or ends in an unplanned way
 * stops the worker.
 */
#include "crash_worker.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

namespace crash_run {

namespace {

constexpr char kDataFile[] = "/tmp/package_qiv_sums";
constexpr char kDatabase[] = "/tmp/zkvqiv.db";
constexpr int kRecordSize = 320;

double now_s() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// The fault library's settings for a kill at K.
std::vector<std::string> fault_settings(Kill k, std::mt19937_64& rng) {
  switch (k) {
    case Kill::kBeforeRecord:
      return {"FAULT_KILL_AT=write:1:" + std::string(kDataFile)};
    case Kill::kTornRecord:
      // 1 to 319 bytes, so the record is never empty and never whole: a draw of 640 gives 1 + 640
      // % 319 = 3.
      return {"FAULT_SHORT_WRITE=" + std::to_string(1 + rng() % (kRecordSize - 1)) + ":" + kDataFile};
    case Kill::kAfterConnect:
      return {"FAULT_KILL_AFTER=connect:1"};
    case Kill::kAfterExtend:
      return {"FAULT_KILL_AFTER=send:1"};
    case Kill::kDatabaseWrite: {
      // SQLite writes the journal first, then the database pages.
      std::string file = rng() % 2 ? std::string(kDatabase) + "-journal" : kDatabase;
      // Hits the first or the second write to the journal or to the database, each with even odds.
      return {"FAULT_KILL_AT=pwrite64:" + std::to_string(1 + rng() % 2) + ":" + file};
    }
    case Kill::kBeforePost:
      return {"FAULT_KILL_AT=sem_post:1"};
    // Reached for no kill and for the timer kill, which run_worker sends itself.
    default:
      return {};
  }
}

// Waits up to SECONDS for the process behind PIDFD to end; true when it did.
bool ended_within(int pidfd, double seconds) {
  struct pollfd p = {pidfd, POLLIN, 0};
  // The deadline is fixed once; a ppoll cut short by a signal goes round again with only the time
  // that is left.
  double until = now_s() + seconds;
  for (;;) {
    double left = until - now_s();
    // ppoll rejects a negative time. With 0 it still looks once, so a process that has already
    // ended is noticed after the deadline.
    if (left < 0) left = 0;
    // Splits the seconds: 1.25 becomes 1 s and 250000000 ns.
    struct timespec ts = {static_cast<time_t>(left), static_cast<long>((left - static_cast<double>(
                                                                           static_cast<time_t>(left))) * 1e9)};
    int n = ppoll(&p, 1, &ts, nullptr);
    if (n > 0) return true;
    if (n == 0) return false;
  }
}

// Starts vouchimage on PACKAGE with the stub (and the fault library when
// SETTINGS name a fault); its output goes nowhere.
pid_t start_run(const WorkerSetup& setup, const std::string& package, const std::vector<std::string>& settings) {
  pid_t pid = fork();
  // The parent returns here, also with -1 when fork failed, which run_worker checks.
  if (pid != 0) return pid;
  int null = open("/dev/null", O_RDWR);
  dup2(null, STDIN_FILENO);
  dup2(null, STDOUT_FILENO);
  dup2(null, STDERR_FILENO);
  std::string preload = setup.verify_stub;
  if (!settings.empty()) preload += ":" + setup.fault_library;
  setenv("LD_PRELOAD", preload.c_str(), 1);
  // AddressSanitizer wants its runtime first in the library list.
  std::string asan = "verify_asan_link_order=0";
  if (const char* old = getenv("ASAN_OPTIONS")) asan = std::string(old) + ":" + asan;
  setenv("ASAN_OPTIONS", asan.c_str(), 1);
  // putenv stores the pointer and not a copy; settings stays alive until execl replaces the
  // process.
  for (const auto& s : settings) putenv(const_cast<char*>(s.c_str()));
  execl(setup.vouchimage.c_str(), setup.vouchimage.c_str(), package.c_str(), static_cast<char*>(nullptr));
  // Reached only when execl fails; run_worker then reports status 127.
  _exit(127);
}

}  // namespace

const char* kill_name(Kill k) {
  // Indexed by the value of Kill, so the order must follow the enumerators.
  constexpr const char* kNames[] = {"none",           "timer",          "before_record", "torn_record",
                                    "after_connect",  "after_extend",   "database_write", "before_post"};
  return kNames[static_cast<int>(k)];
}

void run_worker(const WorkerSetup& setup, WorkerFigures& figures) {
  std::mt19937_64 rng(setup.seed);
  constexpr int kKinds = static_cast<int>(Kill::kCount) - 1;
  for (const auto& package : setup.packages) {
    for (;;) {
      // A kill_one_in of 0 ends the test before the modulo, which would divide by zero. 1 + rng()
      // % kKinds starts at 1 and so never picks kNone.
      Kill kill = setup.kill_one_in > 0 && rng() % static_cast<uint64_t>(setup.kill_one_in) == 0
                      ? static_cast<Kill>(1 + rng() % kKinds)
                      : Kill::kNone;
      auto settings = fault_settings(kill, rng);
      double started = now_s();
      pid_t pid = start_run(setup, package, settings);
      int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
      if (pid < 0 || pidfd < 0) {
        figures.bad_status = -1;
        std::snprintf(figures.bad_package, sizeof figures.bad_package, "%s (not started)", package.c_str());
        return;
      }
      // Waits 0 to 20000 microseconds. A run that finishes sooner is not killed, and its exit
      // status decides as usual.
      if (kill == Kill::kTimer && !ended_within(pidfd, static_cast<double>(rng() % 20001) * 1e-6))
        ::kill(pid, SIGKILL);
      // The limit counts from the start of the run, so the timer's wait is part of it.
      bool ended = ended_within(pidfd, setup.hard_limit_s - (now_s() - started));
      // Without this kill the waitpid below would block for as long as the run hangs.
      if (!ended) ::kill(pid, SIGKILL);
      int status = 0;
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      close(pidfd);
      figures.longest_run_s = std::max(figures.longest_run_s, now_s() - started);
      ++figures.runs;
      if (!ended) {
        figures.stopped = true;
        std::snprintf(figures.bad_package, sizeof figures.bad_package, "%s", package.c_str());
        return;
      }
      if (WIFEXITED(status) && WEXITSTATUS(status) == 0) break;
      if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) {
        // Counted under the planned kind; a SIGKILL that nobody planned lands in entry 0. The same
        // package then runs again with a new draw.
        ++figures.killed[static_cast<int>(kill)];
        continue;
      }
      // A death by another signal is reported as 128 plus its number, as shells do: SIGSEGV gives
      // 139.
      figures.bad_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      std::snprintf(figures.bad_package, sizeof figures.bad_package, "%s", package.c_str());
      return;
    }
  }
}

}  // namespace crash_run
