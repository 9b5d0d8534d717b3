// The library's debug classes: the value a message passes to cs_debug_print
// and the bit of cs_enable_debug_flag's mask.
#pragma once

namespace vouch {

enum DebugClass : int {
  kDebugKey = 1,          // key-record checks, key signatures
  kDebugEnvelope = 2,     // envelope parsing
  kDebugErrors = 4,       // every failure explanation
  kDebugVerbose = 8,      // progress, offsets, sizes, parsed records
  kDebugShowCmd = 16,     // the report and show commands
  kDebugRevocation = 32,  // key revocation
  kDebugInstall = 64,     // install sums
};

// LABEL, COUNT bytes as print_hash lays them out and a line end: at the
// terminal (printf, ttyprint_hash, putchar) or through cs_printf_trace,
// then flushed when FLUSH.
void print_labelled_hash(const char* label, const unsigned char* bytes, unsigned count,
                         bool terminal, bool flush);

}  // namespace vouch
