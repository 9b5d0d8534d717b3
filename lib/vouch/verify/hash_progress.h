// The percentage display of the image digests.
#pragma once

#include <cstdint>

namespace vouch {

// DONE 0 prints the header; otherwise the percentage DONE * 100 / TOTAL when
// it is a multiple of 5, over the previous four characters.  Through printf
// when TERMINAL, else cs_printf_trace.  Nothing for a TOTAL of 0.
void show_hash_progress(std::uint64_t total, std::uint64_t done, bool terminal);

// "Done!" after the display: puts at the terminal, else a trace line.
void show_hash_done(bool terminal);

}  // namespace vouch
