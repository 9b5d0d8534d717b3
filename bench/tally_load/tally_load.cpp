// tally_load [CLIENTS [EACH [RUNS]]]: measurements through tallyd from
// CLIENTS client processes (default 32), then SIGHUP and one get.
//
// First EACH measurements per client (default 1000) through the records
// routines, as vouchimage makes them after a good verification: the
// data-file record (append_zkv_record), then send_extend_message (the
// semaphore's turn, one exchange with tallyd and the database row).  Then
// EACH more per client through send_extend_message alone (the hand-offs:
// the same work as a bare exchange below, without the data-file record,
// whose duplicate scan grows with the file).  Then RUNS whole vouchimage runs per client (default EACH) with the verification
// stub preloaded, each over a package of its own.  The one get counts what
// tallyd hands out.  Beside these, the same number of bare exchanges
// (connect, 68 bytes each way, one SQLite insert) against a minimal server,
// as a reference.  Also prints tallyd's start-up time (until the semaphore
// is posted) under the largest descriptor limit allowed, and the turn's
// state afterwards: the semaphore's count (1: the one token back) and the
// turns taken over (none: no client was killed).  Runs as root inside
// tests/nsrun --pid --syslog (it re-executes itself there).  Prints one
// figure a line.
#include <semaphore.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "measurement/measurement_records.h"
#include "measurement/tally_msg.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

void digest_for(unsigned client, unsigned n, uint8_t* out) {
  for (unsigned i = 0; i < TALLY_DIGEST_LEN; ++i) out[i] = static_cast<uint8_t>(client * 7 + n * 13 + i);
  std::memcpy(out, &client, sizeof client);
  std::memcpy(out + 4, &n, sizeof n);
}

int connect_server() {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  struct sockaddr_un addr;
  tally_msg_address(&addr);
  if (fd >= 0 && connect(fd, reinterpret_cast<struct sockaddr*>(&addr), TALLY_MSG_ADDR_LEN) == 0) return fd;
  if (fd >= 0) close(fd);
  return -1;
}

bool full(int fd, void* buf, size_t len, bool sending) {
  auto* p = static_cast<uint8_t*>(buf);
  while (len > 0) {
    ssize_t n = sending ? send(fd, p, len, MSG_NOSIGNAL) : recv(fd, p, len, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    len -= static_cast<size_t>(n);
  }
  return true;
}

// One request and its reply; false when no whole reply came.
bool exchange(const struct tally_msg& request) {
  int fd = connect_server();
  if (fd < 0) return false;
  struct tally_msg reply;
  bool ok = full(fd, const_cast<struct tally_msg*>(&request), sizeof request, true) &&
            full(fd, &reply, sizeof reply, false);
  close(fd);
  return ok;
}

// Runs CLIENTS processes doing EACH steps; STEP(client, n, seconds) returns
// false on failure and sets SECONDS to the time it measured.  Fills LATENCIES
// (one per step) and returns the failures.
template <typename Step>
long run_clients(unsigned clients, unsigned each, std::vector<double>& latencies, Step step) {
  size_t total = size_t{clients} * each;
  auto* times = static_cast<double*>(
      mmap(nullptr, total * sizeof(double), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  auto* failures = static_cast<std::atomic<long>*>(
      mmap(nullptr, sizeof(std::atomic<long>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  new (failures) std::atomic<long>(0);
  std::vector<pid_t> kids;
  for (unsigned c = 0; c < clients; ++c) {
    pid_t pid = fork();
    if (pid == 0) {
      for (unsigned n = 0; n < each; ++n) {
        double seconds = 0;
        if (!step(c, n, seconds)) failures->fetch_add(1);
        times[size_t{c} * each + n] = seconds;
      }
      _exit(0);
    }
    kids.push_back(pid);
  }
  for (pid_t pid : kids) waitpid(pid, nullptr, 0);
  latencies.assign(times, times + total);
  long failed = failures->load();
  munmap(times, total * sizeof(double));
  munmap(failures, sizeof(std::atomic<long>));
  return failed;
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

// The semaphore's count as it stands (never taking the token), or -1.
int semaphore_value() {
  sem_t* sem = sem_open(TALLY_MSG_SEM_NAME, 0);
  if (sem == SEM_FAILED) return -1;
  int value = -1;
  sem_getvalue(sem, &value);
  sem_close(sem);
  return value;
}

// The lines of the log (nsrun's /dev/log receiver) that hold NEEDLE.
long log_count(const char* needle) {
  const char* file = std::getenv("NSRUN_SYSLOG");
  if (!file) return -1;
  std::ifstream in(file);
  long n = 0;
  for (std::string line; std::getline(in, line);)
    if (line.find(needle) != std::string::npos) ++n;
  return n;
}

long rss_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

pid_t start_tallyd() {
  pid_t parent = fork();
  if (parent == 0) {
    execl(TALLYD, TALLYD, static_cast<char*>(nullptr));
    _exit(127);
  }
  waitpid(parent, nullptr, 0);
  for (int i = 0; i < 20000 && semaphore_value() < 1; ++i) usleep(500);
  std::string comm;
  for (pid_t pid = 2; pid < 4096; ++pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/comm");
    if (std::getline(f, comm) && comm == "tallyd") return pid;
  }
  return -1;
}

// One measurement of client C, number N: the data-file record (with RECORD),
// then the hand-off to tallyd, whose time goes to SECONDS.
bool measure(unsigned c, unsigned n, bool record, double& seconds) {
  uint8_t digest[TALLY_DIGEST_LEN];
  digest_for(c, n, digest);
  std::string name = "c";  // appended: g++ 12 at -O3 warns falsely on a literal + temporary
  name += std::to_string(c);
  name += "-p";
  name += std::to_string(n);
  name += ".pkg";
  if (record) append_zkv_record(ZKV_DATA_FILE, name.c_str(), digest);
  auto t = Clock::now();
  bool sent = send_extend_message(name.c_str(), digest) == 0;
  seconds = seconds_since(t);
  return sent;
}

// A server that acks every message, in a child process.
pid_t start_minimal_server() {
  int lfd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  struct sockaddr_un addr;
  tally_msg_address(&addr);
  if (bind(lfd, reinterpret_cast<struct sockaddr*>(&addr), TALLY_MSG_ADDR_LEN) != 0 || listen(lfd, 30) != 0) {
    std::perror("minimal server");
    std::exit(1);
  }
  pid_t pid = fork();
  if (pid == 0) {
    const struct tally_msg ack = {TALLY_MSG_ACK, {}};
    for (;;) {
      int fd = accept(lfd, nullptr, nullptr);
      if (fd < 0) continue;
      struct tally_msg msg;
      if (full(fd, &msg, sizeof msg, false)) full(fd, const_cast<struct tally_msg*>(&ack), sizeof ack, true);
      close(fd);
    }
  }
  close(lfd);
  return pid;
}

// A package whose one signature envelope starts with DIGEST: the stub
// hands out the first 64 bytes of the envelope as the verified digest.
bool write_package(const std::string& path, const uint8_t* digest) {
  constexpr uint32_t kEnvelopeLength = 80;
  constexpr uint32_t kHeaderLength = 144 + 8 + kEnvelopeLength;
  uint8_t b[kHeaderLength] = {};
  auto be32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
  };
  be32(64, kHeaderLength);
  be32(144, 12);
  be32(148, kEnvelopeLength);
  std::memcpy(b + 152, digest, TALLY_DIGEST_LEN);
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = write(fd, b, sizeof b) == static_cast<ssize_t>(sizeof b);
  close(fd);
  return ok;
}

// One whole vouchimage run over PACKAGE with the stub; true when it exits 0.
bool run_vouchimage(const std::string& package) {
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    setenv("LD_PRELOAD", VERIFY_STUB, 1);
    std::string asan = "verify_asan_link_order=0";
    if (const char* old = getenv("ASAN_OPTIONS")) asan = std::string(old) + ":" + asan;
    setenv("ASAN_OPTIONS", asan.c_str(), 1);
    execl(VOUCHIMAGE, VOUCHIMAGE, package.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

int bench(unsigned clients, unsigned each, unsigned runs) {
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  double total = double(clients) * each;
  double total_runs = double(clients) * runs;
  // Start-up under the largest descriptor limit allowed here: a daemon that
  // closed descriptors one by one would pay for every possible one.
  struct rlimit nofile;
  getrlimit(RLIMIT_NOFILE, &nofile);
  nofile.rlim_cur = nofile.rlim_max;
  setrlimit(RLIMIT_NOFILE, &nofile);
  auto started = Clock::now();
  pid_t daemon = start_tallyd();
  double startup = seconds_since(started);
  if (daemon < 0) {
    std::fprintf(stderr, "tally_load: tallyd did not start\n");
    return 1;
  }
  long rss_before = rss_kib(daemon);

  // Through the records routines; the latency is one client's whole exchange
  // (its turn at the semaphore included).
  std::vector<double> lat;
  auto t = Clock::now();
  long failed = run_clients(clients, each, lat, [](unsigned c, unsigned n, double& seconds) {
    return measure(c, n, true, seconds);
  });
  double took = seconds_since(t);
  std::vector<double> handoff_lat;
  t = Clock::now();
  long handoffs_failed = run_clients(clients, each, handoff_lat, [](unsigned c, unsigned n, double& seconds) {
    return measure(c + 200000, n, false, seconds);
  });
  double took_handoffs = seconds_since(t);
  long rss_after = rss_kib(daemon);

  // Whole vouchimage runs, each over a package of its own, into a fresh data
  // file and database (the scan of the data file grows with its length).
  unlink(ZKV_DATA_FILE);
  unlink(ZKV_DATABASE);
  mkdir("/tmp/packages", 0755);
  std::vector<double> run_lat;
  t = Clock::now();
  long runs_failed = run_clients(clients, runs, run_lat, [](unsigned c, unsigned n, double& seconds) {
    uint8_t digest[TALLY_DIGEST_LEN];
    digest_for(c + 100000, n, digest);
    std::string package = "/tmp/packages/v" + std::to_string(c) + "-p" + std::to_string(n);
    if (!write_package(package, digest)) return false;
    auto run_started = Clock::now();
    bool ok = run_vouchimage(package);
    seconds = seconds_since(run_started);
    unlink(package.c_str());
    return ok;
  });
  double took_runs = seconds_since(t);
  int value_after = semaphore_value();
  long take_overs = log_count("taking it over");

  // Hand-out: SIGHUP, then one get counts what comes back.
  kill(daemon, SIGHUP);
  usleep(100000);
  long handed_out = 0;
  bool eof = false;
  int fd = connect_server();
  struct tally_msg get = {TALLY_MSG_GET, {}}, msg;
  if (fd >= 0 && full(fd, &get, sizeof get, true))
    while (full(fd, &msg, sizeof msg, false)) {
      if (msg.command != TALLY_MSG_EXTEND) {
        eof = msg.command == TALLY_MSG_EOF;
        break;
      }
      ++handed_out;
    }
  if (fd >= 0) close(fd);
  int daemon_status = -1;
  waitpid(daemon, &daemon_status, 0);

  std::printf("nofile_limit %llu\ntallyd_startup_ms %.3f\n", static_cast<unsigned long long>(nofile.rlim_cur),
              startup * 1e3);
  std::printf("clients %u\nmeasurements %.0f\nhandoffs %.0f\nvouchimage_runs %.0f\n", clients, total, total,
              total_runs);
  std::printf("failed_exchanges %ld\nfailed_handoffs %ld\nfailed_runs %ld\n", failed, handoffs_failed,
              runs_failed);
  std::printf("handed_out %ld\nlost %.0f\neof %s\ntallyd_exit %d\n", handed_out,
              2 * total + total_runs - double(handed_out), eof ? "yes" : "no",
              WIFEXITED(daemon_status) ? WEXITSTATUS(daemon_status) : -1);
  std::printf("semaphore_value_after %d\ntake_overs %ld\n", value_after, take_overs);
  std::printf("measurements_per_s %.0f\n", total / took);
  std::printf("handoffs_per_s %.0f\n", total / took_handoffs);
  std::printf("handoff_p50_ms %.3f\nhandoff_p99_ms %.3f\n", percentile(handoff_lat, 0.5) * 1e3,
              percentile(handoff_lat, 0.99) * 1e3);
  std::printf("exchange_p50_ms %.3f\nexchange_p99_ms %.3f\n", percentile(lat, 0.5) * 1e3,
              percentile(lat, 0.99) * 1e3);
  std::printf("vouchimage_runs_per_s %.0f\n", total_runs / took_runs);
  std::printf("vouchimage_run_p50_ms %.3f\nvouchimage_run_p99_ms %.3f\n", percentile(run_lat, 0.5) * 1e3,
              percentile(run_lat, 0.99) * 1e3);
  std::printf("tallyd_rss_bytes_per_queued %.1f\n", double(rss_after - rss_before) * 1024.0 / (2 * total));

  // The reference: bare exchanges and one insert each, against a minimal
  // server, taking turns through an unnamed semaphore as the clients above
  // do through tallyd's.
  pid_t server = start_minimal_server();
  auto* turn = static_cast<sem_t*>(
      mmap(nullptr, sizeof(sem_t), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  sem_init(turn, 1, 1);
  t = Clock::now();
  std::vector<double> bare_lat;
  long bare_failed = run_clients(clients, each, bare_lat, [turn](unsigned c, unsigned n, double& seconds) {
    auto started = Clock::now();
    uint8_t digest[TALLY_DIGEST_LEN];
    digest_for(c, n, digest);
    struct tally_msg m = {TALLY_MSG_EXTEND, {}};
    std::memcpy(m.digest, digest, sizeof digest);
    while (sem_wait(turn) != 0 && errno == EINTR) {
    }
    bool ok = exchange(m);
    record_measurement_row_at("/tmp/bare.db", "bare.pkg", digest);
    sem_post(turn);
    seconds = seconds_since(started);
    return ok;
  });
  double bare = seconds_since(t);
  kill(server, SIGKILL);
  waitpid(server, nullptr, 0);
  munmap(turn, sizeof(sem_t));
  std::printf("bare_failed_exchanges %ld\n", bare_failed);
  std::printf("bare_exchanges_per_s %.0f\n", total / bare);
  std::printf("bare_p50_ms %.3f\nbare_p99_ms %.3f\n", percentile(bare_lat, 0.5) * 1e3,
              percentile(bare_lat, 0.99) * 1e3);
  std::printf("ratio_tallyd_to_bare %.2f\n", took / bare);
  std::printf("ratio_handoffs_to_bare %.2f\n", took_handoffs / bare);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  unsigned clients = argc > 1 ? static_cast<unsigned>(std::atoi(argv[1])) : 32;
  unsigned each = argc > 2 ? static_cast<unsigned>(std::atoi(argv[2])) : 1000;
  unsigned runs = argc > 3 ? static_cast<unsigned>(std::atoi(argv[3])) : each;
  if (clients == 0 || each == 0 || runs == 0) {
    std::fprintf(stderr, "usage: tally_load [CLIENTS [EACH [RUNS]]]\n");
    return 2;
  }
  if (!std::getenv("NSRUN_INSIDE")) {
    if (geteuid() != 0) {
      std::printf("tally_load needs root (it runs inside tests/nsrun)\n");
      return 0;
    }
    std::string c = std::to_string(clients), e = std::to_string(each), r = std::to_string(runs);
    execl(NSRUN, NSRUN, "--pid", "--syslog", "/run/tally_load.log", "--", argv[0], c.c_str(), e.c_str(),
          r.c_str(), static_cast<char*>(nullptr));
    std::perror("nsrun");
    return 1;
  }
  return bench(clients, each, runs);
}
