// Runs one self test and exits with its result; standard output holds only
// what the library printed.
//   selftest_runner sha2|rsa VERBOSE [hold]
// "hold" takes all seven pool numbers before the RSA test.
#include <cstdlib>
#include <cstring>

#include "vouch.h"

int main(int argc, char** argv) {
  if (argc < 3) return 100;
  int verbose = std::atoi(argv[2]);
  if (std::strcmp(argv[1], "sha2") == 0) return cs_sha2_self_test(verbose);
  if (argc > 3 && std::strcmp(argv[3], "hold") == 0)
    for (int i = 0; i < 7; ++i) RsaLibBigNumAlloc(1);
  return cs_self_test_rsa2048(verbose);
}
