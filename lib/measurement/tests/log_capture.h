// Captures the lines the code under test writes to the system log: the test
// program defines syslog itself, so they never leave the process.
#pragma once

#include <string>
#include <vector>

namespace logcap {

struct Line {
  int level;
  std::string text;
};

std::vector<Line> take();  // the lines since the last take, oldest first
// The lines whose text equals TEXT.
std::vector<Line> matching(const std::vector<Line>& lines, const std::string& text);

}  // namespace logcap
