// The boot-up report's writer, on any open file.
#pragma once

#include "vouch.h"

namespace vouch {

// Writes one report for the package at PATH (ENVELOPE may be null) to FD,
// item by item; a failed write ends it there.
void write_bootup_report(int fd, const char* path, const code_sign_envelope* envelope);

}  // namespace vouch
