// tallyd: keeps the package measurements that vouchimage hands it, in
// arrival order, until SIGHUP; then answers one get request with all of
// them and ends.
#include <fcntl.h>
#include <semaphore.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "quillet.h"
#include "sorvek.h"
#include "tallyd.h"

namespace {

constexpr int kWaitSeconds = 10;
constexpr int kWaitSecondsWithoutHandler = 30;
constexpr int kBacklog = 30;

tallyd::State* daemon_state = nullptr;
// Set by the handler, logged by the main loop: syslog is not safe in a
// signal handler.
volatile sig_atomic_t signal_to_log = 0;

const char* ident = "tallyd";
sem_t* sem = SEM_FAILED;
int listen_fd = -1;

void sighup_handler(int sig) {
  sorv_init();
  if (sig == SIGHUP && daemon_state) daemon_state->sighup_rcvd = 1;
  signal_to_log = sig;
}

void log_received_signal(const tallyd::State& state) {
  if (int sig = signal_to_log) {
    signal_to_log = 0;
    syslog(LOG_DEBUG, "Receive signal %d sighup_rcvd %d", sig, static_cast<int>(state.sighup_rcvd));
  }
}

// The ending shared by every failure after the semaphore was created.
[[noreturn]] void fail_and_exit() {
  if (listen_fd >= 0) close(listen_fd);
  sem_close(sem);
  sem_unlink(TALLY_MSG_SEM_NAME);
  closelog();
  std::exit(1);
}

[[noreturn]] void fail_with(const char* format) {
  syslog(LOG_ERR, format, strerror(errno));
  fail_and_exit();
}

// Closes every descriptor and opens /dev/null as 0, 1 and 2.  The log is
// closed first and opened again after: glibc keeps the log socket's
// descriptor and would otherwise write to whatever reuses it.
void reset_descriptors() {
  closelog();
  if (close_range(0, ~0U, 0) != 0)
    for (long fd = sysconf(_SC_OPEN_MAX); fd >= 0; --fd) close(static_cast<int>(fd));
  (void)!std::freopen("/dev/null", "r", stdin);
  (void)!std::freopen("/dev/null", "w+", stdout);
  (void)!std::freopen("/dev/null", "w+", stderr);
  openlog(ident, LOG_CONS | LOG_PERROR, LOG_USER);
}

void daemonize() {
  signal(SIGCHLD, SIG_IGN);
  pid_t pid = fork();
  if (pid < 0) fail_with("Daemonize fails - %s\n");
  if (pid > 0) std::exit(0);  // the semaphore is the child's now
  umask(0);
  if (setsid() < 0) fail_with("Set session leader fails - %s\n");
  if (chdir("/") != 0) fail_with("Set chdir fails - %s\n");
  reset_descriptors();
}

// The signal mask while the main loop waits for a client.
sigset_t wait_mask;

int install_sighup(tallyd::State& state) {
  struct sigaction sa {};
  sa.sa_handler = sighup_handler;
  sigemptyset(&sa.sa_mask);
  sigprocmask(SIG_BLOCK, nullptr, &wait_mask);
  if (sigaction(SIGHUP, &sa, nullptr) == 0) {
    // SIGHUP is let in only during the wait, so its arrival always ends
    // the wait and its line is logged at once.
    sigset_t hup;
    sigemptyset(&hup);
    sigaddset(&hup, SIGHUP);
    sigprocmask(SIG_BLOCK, &hup, nullptr);
    sigdelset(&wait_mask, SIGHUP);
    return kWaitSeconds;
  }
  syslog(LOG_ERR, "Error registering signal handler.\n");
  state.sighup_rcvd = 1;
  return kWaitSecondsWithoutHandler;
}

void open_listener() {
  listen_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd < 0) fail_with("Messaging abstract socket creation error - %s\n");
  struct sockaddr_un addr;
  tally_msg_address(&addr);
  if (bind(listen_fd, reinterpret_cast<struct sockaddr*>(&addr), TALLY_MSG_ADDR_LEN) != 0)
    fail_with("Messaging abstract socket bind error - %s\n");
  if (listen(listen_fd, kBacklog) != 0) fail_with("Messaging abstract socket listen error - %s\n");
}

// Waits for a connection: true when one is waiting, false on a time-out.
bool wait_for_client(tallyd::State& state, int wait_seconds) {
  for (;;) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(listen_fd, &set);
    struct timespec ts {wait_seconds, 0};
    int r = pselect(listen_fd + 1, &set, nullptr, nullptr, &ts, &wait_mask);
    int err = errno;
    log_received_signal(state);
    if (r > 0) return true;
    if (r == 0) return false;
    if (err == EINTR) continue;
    syslog(LOG_ERR, "Select error - %s\n", strerror(err));
    sleep(static_cast<unsigned>(wait_seconds));
  }
}

void serve(tallyd::State& state, int wait_seconds) {
  while (state.running) {
    if (!wait_for_client(state, wait_seconds)) continue;
    syslog(LOG_INFO, "New client connection.");
    int client = accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) {
      syslog(LOG_ERR, "Socket connection error - %s\n", strerror(errno));
      continue;
    }
    if (tallyd::serve_client(state, client) == tallyd::Served::kOutOfMemory) fail_and_exit();
  }
}

}  // namespace

int main(int argc, char** argv) {
  __quillet_init_tls_var_for_memory_tracking();
  static tallyd::State state;
  daemon_state = &state;
  if (argc > 1) {
    std::printf("usage : %s \n", argv[0]);
    std::printf("   This program takes no parameters.");
    return 1;
  }
  if (const char* slash = std::strrchr(argv[0], '/')) ident = slash + 1;
  else ident = argv[0];
  openlog(ident, LOG_CONS | LOG_PERROR, LOG_USER);
  sem = tallyd::create_semaphore();
  if (sem == SEM_FAILED) {
    syslog(LOG_ERR, "Create messaging semaphore fails - %s\n", strerror(errno));
    closelog();
    return 1;
  }
  daemonize();
  int wait_seconds = install_sighup(state);
  open_listener();
  tallyd::preload(state.queue);
  tallyd::post_semaphore(sem);
  syslog(LOG_INFO, "tallyd starts.\n");

  serve(state, wait_seconds);

  close(listen_fd);
  sem_close(sem);
  sem_unlink(TALLY_MSG_SEM_NAME);
  syslog(LOG_INFO, "tallyd ends.\n");
  closelog();
  return 0;
}
