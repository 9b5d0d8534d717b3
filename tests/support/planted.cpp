#include "planted.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "testsupport.h"

namespace testsupport {

const std::vector<PlantedCase>& planted_cases() {
  static const std::vector<PlantedCase> cases = {
      {Planted::kSymlink, "a symbolic link"},
      {Planted::kFifo, "a FIFO"},
      {Planted::kForeignFile, "another user's file"},
      {Planted::kSecondLink, "a root file with a second link"},
      {Planted::kDirectory, "a directory"},
  };
  return cases;
}

void plant(Planted kind, const std::string& path, const std::string& victim,
           const std::string& content) {
  const char* p = path.c_str();
  int rc = 0;
  switch (kind) {
    case Planted::kSymlink:
      rc = symlink(victim.c_str(), p) || lchown(p, kOtherUser, kOtherUser);
      break;
    case Planted::kFifo:
      rc = mkfifo(p, 0644) || chown(p, kOtherUser, kOtherUser);
      break;
    case Planted::kForeignFile:
      write_file(path, content);
      rc = chmod(p, 0644) || chown(p, kOtherUser, kOtherUser);
      break;
    case Planted::kSecondLink:
      rc = link(victim.c_str(), p);
      break;
    case Planted::kDirectory:
      rc = mkdir(p, 0755) || chown(p, kOtherUser, kOtherUser);
      break;
  }
  ASSERT_EQ(rc, 0) << "planting at " << path << ": " << std::strerror(errno);
}

namespace {

bool become_other_user() {
  return setgroups(0, nullptr) == 0 && setresgid(kOtherUser, kOtherUser, kOtherUser) == 0 &&
         setresuid(kOtherUser, kOtherUser, kOtherUser) == 0;
}

}  // namespace

bool as_other_user(const std::function<bool()>& body) {
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) _exit(become_other_user() && body() ? 0 : 1);
  int status = -1;
  if (waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void plant_as_other_user(Planted kind, const std::string& path, const std::string& victim,
                         const std::string& content) {
  if (kind == Planted::kSecondLink) return plant(kind, path, victim, content);
  const char* p = path.c_str();
  const bool planted = as_other_user([&] {
    switch (kind) {
      case Planted::kSymlink:
        return symlink(victim.c_str(), p) == 0;
      case Planted::kFifo:
        return mkfifo(p, 0644) == 0;
      case Planted::kForeignFile: {
        const int fd = open(p, O_WRONLY | O_CREAT | O_EXCL, 0644);
        const bool written = fd >= 0 && write(fd, content.data(), content.size()) ==
                                            static_cast<ssize_t>(content.size());
        return fchmod(fd, 0644) == 0 && close(fd) == 0 && written;
      }
      case Planted::kDirectory:
        return mkdir(p, 0755) == 0;
      case Planted::kSecondLink:
        break;
    }
    return false;
  });
  ASSERT_TRUE(planted) << "planting at " << path << " as uid " << kOtherUser;
}

OtherUserProcess::OtherUserProcess(const std::function<std::string()>& body) {
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe failed");
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    close(out[0]);
    if (become_other_user()) {
      const std::string said = body();
      (void)!write(out[1], said.data(), said.size());
    }
    close(out[1]);
    for (;;) pause();
  }
  close(out[1]);
  char buf[512];
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    report_.append(buf, static_cast<size_t>(n));
  }
  close(out[0]);
}

OtherUserProcess::~OtherUserProcess() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
}

bool finishes_within(double seconds, const std::function<void()>& body) {
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    body();
    _exit(0);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  int status;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace testsupport
