// Standard output of a call: the library prints with printf.
#pragma once

#include <functional>
#include <string>

namespace vouch_test {

// Runs BODY and returns what it wrote to standard output.
std::string captured(const std::function<void()>& body);

}  // namespace vouch_test
