/*
 * Reads and writes integers at addresses of any alignment by copying their bytes through a local
 * variable. The sized forms add a byte swap for big-endian data and none for little-endian.
 */
#ifndef _ASM_UNALIGNED_H
#define _ASM_UNALIGNED_H
#include <linux/types.h>
#include <linux/byteorder.h>
#define __uk_get_unaligned(T, p) ({ T __v; __builtin_memcpy(&__v, (p), sizeof(__v)); __v; })
#define __uk_put_unaligned(T, v, p) do { T __v = (v); __builtin_memcpy((p), &__v, sizeof(__v)); } while (0)
/* The width comes from the pointer's type, so a u8 pointer moves one byte; use a sized form on raw
   buffers. */
#define get_unaligned(p) __uk_get_unaligned(__typeof__(*(p)), p)
#define put_unaligned(v, p) __uk_put_unaligned(__typeof__(*(p)), v, p)
/* On bytes 12 34 56 78, the be32 read gives 0x12345678 and the le32 read gives 0x78563412. */
#define get_unaligned_be16(p) be16_to_cpu(__uk_get_unaligned(u16, p))
#define get_unaligned_be32(p) be32_to_cpu(__uk_get_unaligned(u32, p))
#define get_unaligned_be64(p) be64_to_cpu(__uk_get_unaligned(u64, p))
#define get_unaligned_le16(p) __uk_get_unaligned(u16, p)
#define get_unaligned_le32(p) __uk_get_unaligned(u32, p)
#define get_unaligned_le64(p) __uk_get_unaligned(u64, p)
#define put_unaligned_be16(v, p) __uk_put_unaligned(u16, cpu_to_be16(v), p)
#define put_unaligned_be32(v, p) __uk_put_unaligned(u32, cpu_to_be32(v), p)
#define put_unaligned_be64(v, p) __uk_put_unaligned(u64, cpu_to_be64(v), p)
#define put_unaligned_le16(v, p) __uk_put_unaligned(u16, v, p)
#define put_unaligned_le32(v, p) __uk_put_unaligned(u32, v, p)
#define put_unaligned_le64(v, p) __uk_put_unaligned(u64, v, p)
#endif
