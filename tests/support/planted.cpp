/*
 * Puts links, FIFOs, directories and another user's files at a path, then checks what became of
 * them. An object is either made by the caller and handed to the other user, or made in a forked
 * child that has already become that user; a FIFO's reader is one more child. Changes of user
 * happen only in children, so the test process keeps the root rights these steps need. The later
 * checks look beside the path for names set aside and compare what they hold with what was
 * planted.
 */
#include "planted.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <set>
#include <thread>

#include "testsupport.h"

namespace testsupport {

const std::vector<PlantedCase>& planted_cases() {
  static const std::vector<PlantedCase> cases = {
      {Planted::kSymlink, "a symbolic link"},
      {Planted::kFifo, "a FIFO"},
      {Planted::kFifoWithReader, "a FIFO with a reader"},
      {Planted::kForeignFile, "another user's file"},
      {Planted::kSecondLink, "a root file with a second link"},
      {Planted::kDirectory, "a directory"},
      {Planted::kFilledDirectory, "a directory holding a file, a link and a FIFO"},
  };
  return cases;
}

namespace {

// Groups and group ids go first: once the user id is dropped, the process may no longer change
// them. Real, effective and saved ids all change, so there is no way back and only forked children
// call this.
bool become_other_user() {
  return setgroups(0, nullptr) == 0 && setresgid(kOtherUser, kOtherUser, kOtherUser) == 0 &&
         setresuid(kOtherUser, kOtherUser, kOtherUser) == 0;
}

bool make_file(const std::string& path, const std::string& content) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const bool written =
      write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
  // The mode is set again because the umask may have cut it: under 077 the open gives 0600.
  return fchmod(fd, 0644) == 0 && close(fd) == 0 && written;
}

// Makes KIND at PATH as the calling user.
bool make(Planted kind, const std::string& path, const std::string& victim,
          const std::string& content) {
  const char* p = path.c_str();
  switch (kind) {
    case Planted::kSymlink:
      return symlink(victim.c_str(), p) == 0;
    // Both make the bare FIFO; the callers start the reader once this has succeeded.
    case Planted::kFifo:
    case Planted::kFifoWithReader:
      return mkfifo(p, 0644) == 0;
    case Planted::kForeignFile:
      return make_file(path, content);
    case Planted::kSecondLink:
      return link(victim.c_str(), p) == 0;
    case Planted::kDirectory:
      return mkdir(p, 0755) == 0;
    case Planted::kFilledDirectory:
      return mkdir(p, 0755) == 0 && make_file(path + "/" + kPlantedEntries.file, content) &&
             symlink(victim.c_str(), (path + "/" + kPlantedEntries.link).c_str()) == 0 &&
             mkfifo((path + "/" + kPlantedEntries.fifo).c_str(), 0644) == 0;
  }
  return false;
}

// Gives PATH, and what a planted directory holds, to the other user; no
// link is followed.
bool give_away(Planted kind, const std::string& path) {
  if (lchown(path.c_str(), kOtherUser, kOtherUser) != 0) return false;
  if (kind != Planted::kFilledDirectory) return true;
  for (const char* entry : {kPlantedEntries.file, kPlantedEntries.link, kPlantedEntries.fifo})
    if (lchown((path + "/" + entry).c_str(), kOtherUser, kOtherUser) != 0) return false;
  return true;
}

// A process of the other user that holds the FIFO at PATH open for reading
// until the FIFO has no name left, or the test process ends.
bool start_reader(const std::string& path) {
  int ready[2];
  if (pipe2(ready, O_CLOEXEC) != 0) return false;
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    close(ready[0]);
    // Opened first: the folder need not let the other user in.  The parent's
    // death signal is set once the user is changed, which clears it.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // A parent that ended before prctl took effect causes no signal; comparing getppid catches
    // that case.
    if (!become_other_user() || prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent)
      _exit(1);
    (void)!write(ready[1], fd >= 0 ? "r" : "-", 1);
    // fstat works on the open descriptor even when the name is gone. A rename leaves st_nlink at
    // 1, so the reader stays while the FIFO is only moved.
    for (struct stat st; fd >= 0 && fstat(fd, &st) == 0 && st.st_nlink > 0;) usleep(5000);
    _exit(0);
  }
  // With this copy closed, a child that exits before it writes ends the pipe, and the read gives 0
  // instead of blocking.
  close(ready[1]);
  char said = 0;
  const bool reading = read(ready[0], &said, 1) == 1 && said == 'r';
  close(ready[0]);
  return reading;
}

}  // namespace

// Makes the object, changes its owner, then starts the reader, stopping at the first failure. A
// second link shares its inode with the victim, so a change of owner would reach the victim too;
// that step is left out for it.
void plant(Planted kind, const std::string& path, const std::string& victim,
           const std::string& content) {
  const bool planted = make(kind, path, victim, content) &&
                       (kind == Planted::kSecondLink || give_away(kind, path)) &&
                       (kind != Planted::kFifoWithReader || start_reader(path));
  ASSERT_TRUE(planted) << "planting at " << path << ": " << std::strerror(errno);
}

// BODY runs in a copy of the process: only its true or false comes back, as exit status 0 or 1,
// and what it changes in memory is lost. Failing to change user counts as false.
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
  // Linux may refuse a user a hard link to a file it does not own (protected_hardlinks), so the
  // caller makes this one.
  if (kind == Planted::kSecondLink) return plant(kind, path, victim, content);
  const bool planted = as_other_user([&] { return make(kind, path, victim, content); }) &&
                       (kind != Planted::kFifoWithReader || start_reader(path));
  ASSERT_TRUE(planted) << "planting at " << path << " as uid " << kOtherUser;
}

// A missing or an extra name fails the set comparison. The file's type is checked before it is
// read, since reading a FIFO in its place could block.
bool holds_planted_entries(const std::string& dir, const std::string& victim,
                           const std::string& content) {
  std::set<std::string> names;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) names.insert(e.path().filename());
  if (ec || names != std::set<std::string>{kPlantedEntries.file, kPlantedEntries.link,
                                           kPlantedEntries.fifo})
    return false;
  struct stat file, link, fifo;
  char target[4096];
  const std::string at = dir + "/";
  const ssize_t n = readlink((at + kPlantedEntries.link).c_str(), target, sizeof target);
  return lstat((at + kPlantedEntries.file).c_str(), &file) == 0 && S_ISREG(file.st_mode) &&
         file.st_uid == kOtherUser && read_file(at + kPlantedEntries.file) == content &&
         lstat((at + kPlantedEntries.link).c_str(), &link) == 0 && link.st_uid == kOtherUser &&
         n >= 0 && std::string(target, static_cast<size_t>(n)) == victim &&
         lstat((at + kPlantedEntries.fifo).c_str(), &fifo) == 0 && S_ISFIFO(fifo.st_mode) &&
         fifo.st_uid == kOtherUser;
}

// Matches a dot, the name, a dot and 16 lower-case hexadecimal digits: for /run/x/pkg the prefix
// is .pkg. and .pkg.0123456789abcdef fits with 5 + 16 = 21 characters. A folder that cannot be
// opened gives an empty list.
std::vector<std::string> moved_aside(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const std::string prefix = "." + path.substr(slash == std::string::npos ? 0 : slash + 1) + ".";
  std::vector<std::string> found;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(folder, ec)) {
    const std::string name = e.path().filename();
    if (name.size() == prefix.size() + 16 && name.compare(0, prefix.size(), prefix) == 0 &&
        name.find_first_not_of("0123456789abcdef", prefix.size()) == std::string::npos)
      found.push_back(folder + name);
  }
  std::sort(found.begin(), found.end());
  return found;
}

void expect_moved_aside(Planted kind, const std::string& path, const std::string& victim,
                        const std::string& content) {
  const auto aside = moved_aside(path);
  if (kind == Planted::kFilledDirectory) {
    struct stat st {};
    EXPECT_EQ(aside.size(), 1u) << "the directory holding entries stays aside";
    EXPECT_TRUE(aside.size() == 1 && lstat(aside[0].c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
                st.st_uid == kOtherUser && holds_planted_entries(aside[0], victim, content))
        << "its entries are there as they were planted";
  } else {
    EXPECT_TRUE(aside.empty()) << aside.front() << " left aside";
  }
  for (const auto& a : aside) remove_tree(a);
}

// Returns once the child has sent BODY's text and closed its end; the child then stays alive,
// still holding what BODY left open. If the user could not be changed, the report is empty.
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

// True says that BODY ended in time, not that it succeeded: its exit status is not looked at. It
// runs in a child so that it can be killed when it hangs.
bool finishes_within(double seconds, const std::function<void()>& body) {
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    body();
    _exit(0);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  int status;
  // The child is asked for before the clock, so one that ended during the last sleep still counts
  // as in time.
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
