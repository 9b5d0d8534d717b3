// Objects that someone else may leave under a fixed name before the system
// opens it: the cases the tests of every fixed path go through.  Planting
// another user's objects needs root.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace testsupport {

enum class Planted { kSymlink, kFifo, kForeignFile, kSecondLink, kDirectory };

// The user (and group) the planted objects belong to.
constexpr unsigned kOtherUser = 65534;

struct PlantedCase {
  Planted kind;
  const char* name;
};
// Every kind once.
const std::vector<PlantedCase>& planted_cases();

// Puts KIND at PATH: a symbolic link to VICTIM, a FIFO, a regular file
// holding CONTENT (mode 0644) or an empty directory, each of the other
// user; or a second name of VICTIM, an existing file of root.  A failure to
// plant fails the test.
void plant(Planted kind, const std::string& path, const std::string& victim,
           const std::string& content = "planted");

// Runs BODY in a child process of kOtherUser (real, effective and saved
// user and group, no supplementary groups): true when the child could
// become that user and BODY returned true.
bool as_other_user(const std::function<bool()>& body);

// Puts KIND at PATH as plant() does, made by kOtherUser itself in a child
// process (so the directory must let it create): a symbolic link to VICTIM,
// a FIFO, a regular file holding CONTENT (mode 0644) or an empty directory.
// A second name of VICTIM is made by root, since another user cannot link a
// file of root's.  A failure to plant fails the test.
void plant_as_other_user(Planted kind, const std::string& path, const std::string& victim,
                         const std::string& content = "planted");

// A process of kOtherUser that runs BODY, reports what BODY returned and
// then stays (holding what BODY opened) until the object goes.
class OtherUserProcess {
 public:
  explicit OtherUserProcess(const std::function<std::string()>& body);
  ~OtherUserProcess();
  OtherUserProcess(const OtherUserProcess&) = delete;
  OtherUserProcess& operator=(const OtherUserProcess&) = delete;
  // What BODY returned ("" when the child failed to become the user).
  const std::string& report() const { return report_; }

 private:
  int pid_ = -1;
  std::string report_;
};

// Runs BODY in a child process; false when the child had not ended after
// SECONDS (it is killed then): BODY hung.
bool finishes_within(double seconds, const std::function<void()>& body);

}  // namespace testsupport
