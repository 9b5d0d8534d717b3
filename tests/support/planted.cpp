#include "planted.h"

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
