// The show commands' verification of a package file.
#pragma once

#include <cstdint>

namespace vouch {

// Walks the package header of IMAGE (SIZE bytes, the whole file) to its
// envelope TLV and verifies the package with it: 0, 4 no envelope, 1 a TLV
// running past the header, 13 a file under 68 bytes, a header longer than
// the file or a file above 4,294,967,294 bytes, or the buffer driver's code.
int verify_package_image(const unsigned char* image, std::uint64_t size, int verbose);

// Verifies the package file NAME (device form); the result is also reported
// with cs_errmsg and written to the result file.
int verify_package_file(const char* name, int verbose);

}  // namespace vouch
