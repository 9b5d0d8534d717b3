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

/* A 32-bit enumeration that callers may fill with any value (an argument
 * outside the listed values is handled, not undefined): C gives every
 * enumeration a full int, and C++ gets the same through a fixed underlying
 * type.  Use as: typedef enum NAME C_ENUM32 { ... } NAME; */
#ifdef __cplusplus
#define C_ENUM32 : int32_t
#else
#define C_ENUM32
#endif

#endif /* C_API_H */
