// The sandbox's /sbin/load_policy and /sbin/setfiles: one program copied to
// both paths, which knows its role from /proc/self/exe (a script could not:
// it never sees the argv[0] it was started with).
//
// It appends its argument vector, one element a line (argv[0] included), and
// then "note=" and the value of LABELPREP_TEST_NOTE (or "no note") to
// /calls.log, then does what /fake/<its name> says:
//   (no file)        exit 0
//   exit N           exit N
//   kill             raise SIGKILL
//   stop FILE        write its pid to FILE, raise SIGSTOP, then exit 0
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace {

bool write_all(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool append_call(int argc, char** argv) {
  std::string record;
  for (int i = 0; i < argc; ++i) record += std::string(argv[i]) + "\n";
  const char* note = std::getenv("LABELPREP_TEST_NOTE");
  record += note ? "note=" + std::string(note) + "\n" : "no note\n";
  int fd = open("/calls.log", O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = write_all(fd, record);
  return close(fd) == 0 && ok;
}

// Writes the pid under a temporary name first, so the test never reads half.
bool publish_pid(const std::string& path) {
  std::string tmp = path + ".tmp";
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = write_all(fd, std::to_string(getpid()) + "\n");
  return close(fd) == 0 && ok && rename(tmp.c_str(), path.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  char exe[4096];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return 100;
  exe[n] = '\0';
  const char* slash = std::strrchr(exe, '/');
  std::string name = slash ? slash + 1 : exe;

  if (!append_call(argc, argv)) return 101;

  std::ifstream action_file("/fake/" + name);
  std::string line;
  if (!action_file || !std::getline(action_file, line)) return 0;
  std::istringstream action(line);
  std::string verb;
  action >> verb;
  if (verb == "exit") {
    int status = 0;
    action >> status;
    return status;
  }
  if (verb == "kill") raise(SIGKILL);
  if (verb == "stop") {
    std::string pid_file;
    action >> pid_file;
    if (pid_file.empty() || !publish_pid(pid_file)) return 103;
    raise(SIGSTOP);
    return 0;
  }
  return 102;
}
