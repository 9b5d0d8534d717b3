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

// Runs BODY in a child process; false when the child had not ended after
// SECONDS (it is killed then): BODY hung.
bool finishes_within(double seconds, const std::function<void()>& body);

}  // namespace testsupport
