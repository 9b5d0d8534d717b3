// Objects that someone else may leave under a fixed name before the system
// opens it: the cases the tests of every fixed path go through.  Planting
// another user's objects needs root.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace testsupport {

enum class Planted {
  kSymlink,
  kFifo,
  kFifoWithReader,
  kForeignFile,
  kSecondLink,
  kDirectory,
  kFilledDirectory
};

// The user (and group) the planted objects belong to.
constexpr unsigned kOtherUser = 65534;

struct PlantedCase {
  Planted kind;
  const char* name;
};
// Every kind once.
const std::vector<PlantedCase>& planted_cases();

// Puts KIND at PATH: a symbolic link to VICTIM, a FIFO (with a reader: one
// that a process of the other user holds open for reading, so that a
// writer's open does not fail, until the FIFO has no name left or the test
// process ends), a regular file holding CONTENT (mode 0644), an empty
// directory, or a directory holding the entries of kPlantedEntries (a file
// holding CONTENT, a symbolic link to VICTIM, a FIFO), each of the other
// user; or a second name of VICTIM, an existing file of root.  A failure to
// plant fails the test.
void plant(Planted kind, const std::string& path, const std::string& victim,
           const std::string& content = "planted");

// The entries of a planted kFilledDirectory.
struct PlantedEntries {
  const char* file;
  const char* link;
  const char* fifo;
};
inline constexpr PlantedEntries kPlantedEntries{"file", "link", "fifo"};

// True when DIR holds the entries of a planted kFilledDirectory as they
// were planted (the other user's file holding CONTENT, link to VICTIM and
// FIFO), and nothing else.
bool holds_planted_entries(const std::string& dir, const std::string& victim,
                           const std::string& content = "planted");

// The objects moved aside from PATH (ownedfile::move_aside): the entries
// of its folder named ".NAME." and 16 hexadecimal digits, full paths.
std::vector<std::string> moved_aside(const std::string& path);

// Expects what was moved aside from PATH after an object of KIND, planted
// there with VICTIM and CONTENT, gave way: a kFilledDirectory stays aside
// whole, the other user's, holding its entries as planted; any other kind
// leaves nothing aside.  Then removes what is aside.
void expect_moved_aside(Planted kind, const std::string& path, const std::string& victim,
                        const std::string& content = "planted");

// Runs BODY in a child process of kOtherUser (real, effective and saved
// user and group, no supplementary groups): true when the child could
// become that user and BODY returned true.
bool as_other_user(const std::function<bool()>& body);

// Puts KIND at PATH as plant() does, made by kOtherUser itself in a child
// process (so the directory must let it create).  A second name of VICTIM
// is made by root, since another user cannot link a file of root's.  A
// failure to plant fails the test.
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
