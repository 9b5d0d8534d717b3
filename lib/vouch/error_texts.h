// Result codes of the library that its own code names.
#pragma once

#include <cstddef>
#include <iterator>

namespace vouch {

inline constexpr std::size_t kErrorCodeCount = 92;

enum ErrorCode : int {
  kOk = 0,
  kSha512SelfTestFailure = 64,
  kRsaSelfTestError = 65,
  kRsaSelfTestVerifyError = 66,
};

}  // namespace vouch
