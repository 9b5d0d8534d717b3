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
// Prints "done" at the end.
#include <fcntl.h>
#include <semaphore.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "quillet.h"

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
  } else {
    return 2;
  }
  std::printf("done\n");
  return 0;
}
