// Failure lines on standard error.
#pragma once

namespace vrfspace {

// The text of error number E, from the C library's static table: no lock,
// no allocation, no locale, so a forked child may use it too.
const char* err_text(int e) noexcept;

// Formats one message and writes it to standard error with one write(2).
// Not for a forked child (it formats with vsnprintf).
void report(const char* fmt, ...) noexcept __attribute__((format(printf, 1, 2)));

// For a forked child: writes the pieces (a null-terminated list of strings)
// to standard error with one write(2), using only async-signal-safe calls.
void report_pieces(const char* const* pieces) noexcept;

}  // namespace vrfspace
