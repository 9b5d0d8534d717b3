// Makes the calls the fault library watches, so its tests can see what it
// does to them:
//   fault_probe write FILE N      N writes of 10 bytes
//   fault_probe pwrite FILE N     N pwrites of 10 bytes, each at the end
//   fault_probe lock FILE         a write lock and its release (fcntl)
//   fault_probe flock FILE N      N exclusive locks and releases
//   fault_probe sem_post N        N posts of an unnamed semaphore
//   fault_probe connect N         N connects to an unbound abstract name
//   fault_probe send N            N sends on a socket pair
//   fault_probe alloc N           N tracked allocations; prints "ok" or "fail"
//   fault_probe unlink FILE       creates FILE and removes it
//   fault_probe rename FILE       creates FILE and renames it to FILE.moved
//   fault_probe waits MS          three waits of MS on CLOCK_MONOTONIC (a
//       semaphore that is never posted, a timer signal, a socket receive
//       time-out); prints the time each took as the program's clock shows it
// Prints "done" at the end.
#include <fcntl.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "quillet.h"

namespace {

long long now_ms() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}

void on_alarm(int) {}

// Three waits of MS, each printed with the time it took.
void waits(int ms) {
  long long start = now_ms();
  sem_t sem;
  sem_init(&sem, 0, 0);
  struct timespec until;
  clock_gettime(CLOCK_MONOTONIC, &until);
  until.tv_sec += ms / 1000;
  until.tv_nsec += (ms % 1000) * 1000000L;
  if (until.tv_nsec >= 1000000000L) {
    until.tv_sec += 1;
    until.tv_nsec -= 1000000000L;
  }
  sem_clockwait(&sem, CLOCK_MONOTONIC, &until);
  std::printf("sem_clockwait %lld\n", now_ms() - start);

  start = now_ms();
  signal(SIGALRM, on_alarm);
  timer_t timer;
  struct sigevent sev {};
  sev.sigev_notify = SIGEV_SIGNAL;
  sev.sigev_signo = SIGALRM;
  timer_create(CLOCK_MONOTONIC, &sev, &timer);
  struct itimerspec when {};
  when.it_value = {ms / 1000, (ms % 1000) * 1000000L};
  timer_settime(timer, 0, &when, nullptr);
  pause();
  std::printf("timer %lld\n", now_ms() - start);

  start = now_ms();
  int sv[2];
  socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv);
  struct timeval tv {ms / 1000, (ms % 1000) * 1000L};
  setsockopt(sv[0], SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  char c;
  (void)!recv(sv[0], &c, 1, 0);
  std::printf("receive %lld\n", now_ms() - start);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  std::string what = argv[1];
  int n = std::atoi(argv[argc - 1]);
  const char* file = argv[2];
  const char ten[] = "0123456789";
  if (what == "write" || what == "pwrite") {
    int fd = open(file, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    for (int i = 0; i < n; ++i) {
      if (what == "write") (void)!write(fd, ten, 10);
      else (void)!pwrite(fd, ten, 10, static_cast<off_t>(i) * 10);
    }
    close(fd);
  } else if (what == "lock") {
    int fd = open(file, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fcntl(fd, F_SETLKW, &fl);
    fl.l_type = F_UNLCK;
    fcntl(fd, F_SETLK, &fl);
    close(fd);
  } else if (what == "flock") {
    int fd = open(file, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    for (int i = 0; i < n; ++i) {
      flock(fd, LOCK_EX);
      flock(fd, LOCK_UN);
    }
    close(fd);
  } else if (what == "sem_post") {
    sem_t sem;
    sem_init(&sem, 0, 0);
    for (int i = 0; i < n; ++i) sem_post(&sem);
  } else if (what == "connect") {
    for (int i = 0; i < n; ++i) {
      int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      struct sockaddr_un addr {};
      addr.sun_family = AF_UNIX;
      std::memcpy(addr.sun_path + 1, "fault_probe", 11);
      (void)!connect(fd, reinterpret_cast<struct sockaddr*>(&addr), sizeof(addr));
      close(fd);
    }
  } else if (what == "send") {
    int sv[2];
    socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv);
    for (int i = 0; i < n; ++i) (void)!send(sv[0], ten, 10, 0);
  } else if (what == "alloc") {
    for (int i = 0; i < n; ++i) {
      void* p = __quillet_malloc(16, QUILLET_TAG_BYTES);
      std::printf("%s\n", p ? "ok" : "fail");
      __quillet_free(p);
    }
  } else if (what == "unlink") {
    close(open(file, O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    unlink(file);
  } else if (what == "rename") {
    close(open(file, O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    const std::string moved = std::string(file) + ".moved";
    renameat2(AT_FDCWD, file, AT_FDCWD, moved.c_str(), RENAME_NOREPLACE);
  } else if (what == "waits") {
    waits(n);
  } else {
    return 2;
  }
  std::printf("done\n");
  return 0;
}
