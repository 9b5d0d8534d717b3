// Standard output of a call: the library prints with printf, so its tests
// compare what a call wrote to standard output.
#pragma once

#include <functional>
#include <string>

namespace vouch_test {

// Runs BODY and returns what it wrote to standard output (flushed before and
// after, so text buffered by printf is counted where it was written).
std::string captured(const std::function<void()>& body);

}  // namespace vouch_test
