/* Helpers for the public C headers: C linkage, and noexcept when the header is
 * read by a C++ compiler (no exception crosses a C interface). */
#ifndef C_API_H
#define C_API_H

#ifdef __cplusplus
#define C_API_BEGIN extern "C" {
#define C_API_END }
#define C_NOEXCEPT noexcept
#else
#define C_API_BEGIN
#define C_API_END
#define C_NOEXCEPT
#endif

#endif /* C_API_H */
