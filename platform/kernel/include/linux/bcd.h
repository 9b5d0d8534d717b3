/*
 * Converts between two-digit packed BCD and binary: 0x59 gives 5 * 10 + 9 = 59, and back.
 */
#ifndef _BCD_H
#define _BCD_H
#define bcd2bin(x) (((x) & 0x0f) + ((x) >> 4) * 10)
#define bin2bcd(x) ((((x) / 10) << 4) + (x) % 10)
#endif
