/*
 * libmerrowxcvr: the PHY programming interface library.
 *
 * The library owns no device.  Every function is told which PHY to work on by
 * a caller-owned ZQ_PortHandle and reaches that PHY only through the three
 * hooks below, which the program that loads the library must define under
 * exactly these names (the library leaves them unresolved).  For a handle
 * whose kind is above 4 every register access is skipped: a skipped read
 * yields 0, a skipped write does nothing, and waits are still made.  The one
 * exception is the debug register dump, which reads its fixed list for any
 * kind.
 *
 * The library keeps no state between calls, takes no lock and prints nothing.
 * Results are ZQ_ReturnCode values (zq_types.h): 0 for success.
 */
#ifndef MERROWXCVR_H
#define MERROWXCVR_H

#include <stdint.h>

#include "c_api.h"
#include "zq_flash_types.h"
#include "zq_types.h"

/* Marks the library's own definitions as exported (the library builds with
 * hidden visibility and an explicit export list). */
#if defined(__GNUC__)
#define ZQ_EXPORT __attribute__((visibility("default")))
#else
#define ZQ_EXPORT
#endif

C_API_BEGIN

/* ---- Hooks supplied by the host program --------------------------------- */

/* Reads register `reg` of MMD `mmd` of the PHY at MDIO address `phyAddress`.
 * Only the 16-bit value is used; a failure cannot be reported. */
uint16_t ZQ_API_MDIO_Read(uint32_t phyAddress, uint32_t mmd, uint32_t reg) C_NOEXCEPT;

/* Writes `value` to register `reg` of MMD `mmd`.  This library always passes
 * the 16-bit register value zero-extended.  The write must have taken effect
 * before the next hook call for the same PHY. */
void ZQ_API_MDIO_Write(uint32_t phyAddress, uint32_t mmd, uint32_t reg,
		       uint32_t value) C_NOEXCEPT;

/* Gives the PHY `duration` units of time (relative amounts; the host chooses
 * the unit).  `port` is the handle the wait is for; the host only reads it. */
void ZQ_API_Wait(uint32_t duration, const ZQ_PortHandle *port) C_NOEXCEPT;

/* ---- CRC-16 ------------------------------------------------------------- */

/* CRC-16/XMODEM (polynomial 0x1021, initial value 0, most significant bit
 * first, no final inversion), one entry per byte value. */
ZQ_EXPORT extern const uint16_t ZQ_CRC16Table[256];

/* CRC-16 of data[start] .. data[end - 1]; 0 when start >= end. */
ZQ_EXPORT uint16_t calculateCRC(const uint8_t *data, uint32_t start, uint32_t end) C_NOEXCEPT;

/* ---- PHY processor memory ----------------------------------------------- */

/* Copies `length` bytes of the PHY processor's memory, from `address` on, into
 * `buffer` (any alignment, any length).  Always returns 0.  For a kind above 4
 * the buffer is filled with zeros. */
ZQ_EXPORT ZQ_ReturnCode ZQ_API_MemoryRead(const ZQ_PortHandle *port, uint8_t *buffer,
					  uint32_t length, uint32_t address) C_NOEXCEPT;

/* Writes `length` bytes to the PHY processor's memory from `address` on,
 * keeping every other byte of the words it touches.  Always returns 0.  For a
 * kind above 4 nothing is written. */
ZQ_EXPORT ZQ_ReturnCode ZQ_API_MemoryWrite(const ZQ_PortHandle *port, const uint8_t *data,
					   uint32_t length, uint32_t address) C_NOEXCEPT;

/* ---- Configuration record ------------------------------------------------ */

/* One slot register 1E.C430 + k; each field one bit of it (bits 15 and 14 on
 * kinds 1-4 only; bits 13:9 belong to no field and a Set writes them 0). */
typedef struct ZQ_ConfigurationSlot {
	uint32_t bit8;
	uint32_t bit7;
	uint32_t bit15;
	uint32_t bit14;
	uint32_t bit6;
	uint32_t bit5;
	uint32_t bit4;
	uint32_t bit3;
	uint32_t bit2;
	uint32_t bits1to0; /* 0-3; a Set writes any other value as 0 */
} ZQ_ConfigurationSlot;

/* Pattern p has ten registers from b = 1D.C306 + 10p (p 0-4) or
 * 1D.C420 + 10(p - 5) (p 5-7): word k in b+7-2k (bits 31:16) and b+6-2k
 * (bits 15:0); value in b+8 (low half) and b+9 (high half), each half held
 * inverted with the bit order of each byte reversed (value 1 is 0xFF7F,
 * 0xFFFF). */
typedef struct ZQ_ConfigurationPattern {
	uint32_t words[4];
	uint32_t value;
	uint32_t enable; /* Set: takes part; Get: common enable and a word set */
} ZQ_ConfigurationPattern;

typedef struct ZQ_Configuration {
	int16_t highByteC424; /* 1E.C424 bits 15:8, signed; a Set writes the low byte 0 */
	int16_t highByteC422;
	int16_t highByteC423;
	int16_t highByteC421;
	uint32_t e400Bit15Clear; /* 3.E400 bit 15 is 0 (kind 0; 0 on kinds 1-4) */
	uint32_t e400Bit0Clear;  /* 3.E400 bit 0 is 0 */
	ZQ_ConfigurationSlot slots[6];
	uint32_t c410Mode; /* 7.C410 bits 7:6: 0 bit 6 only, 1 both, 2 bit 6 clear */
	ZQ_ConfigurationPattern patterns[8];
	uint16_t wordC33B; /* 1D.C33B with its bytes swapped */
	uint32_t wordC33A; /* 1D.C33A, bytes swapped, in bits 15:0 */
	uint32_t wordC339; /* 1D.C339, bytes swapped, in bits 15:0 */
	uint32_t c338Bit0; /* 1D.C338 bit 0 (kinds 0-1; 0 on kinds 2-4) */
} ZQ_Configuration;

/* Both always return 0.  Set writes the four high bytes and the six slots
 * as whole registers and every other setting only where it differs.  On
 * kinds 0 and 1 the patterns share the enable 1D.C305 bit 0: when any
 * pattern is enabled with a word set, the others are cleared (words 0,
 * value registers 0xFFFF).  For a kind above 4, Set changes nothing and Get
 * leaves e400Bit15Clear and c338Bit0 as they were. */
ZQ_EXPORT ZQ_ReturnCode ZQ_API_GetConfiguration(const ZQ_PortHandle *port,
						ZQ_Configuration *configuration) C_NOEXCEPT;
ZQ_EXPORT ZQ_ReturnCode ZQ_API_SetConfiguration(const ZQ_PortHandle *port,
						const ZQ_Configuration *configuration) C_NOEXCEPT;

/* ---- Static configuration and status -------------------------------------- */

/* A PHY XS setting register: codes from bits 9:8, 11:10, 13:12, 15:14,
 * flags from bits 4-7. */
typedef struct ZQ_StaticXsGroup {
	uint8_t code0;
	uint8_t code1;
	uint8_t code2;
	uint8_t code3;
	uint32_t flag0;
	uint32_t flag1;
	uint32_t flag2;
	uint32_t flag3;
} ZQ_StaticXsGroup;

typedef struct ZQ_StaticXsPair {
	uint8_t code0;
	uint8_t code1;
	uint32_t flag0;
	uint32_t flag1;
} ZQ_StaticXsPair;

/* Settings that do not change while the PHY runs.  Fields a family lacks get
 * a fixed value (noted); for a kind above 4 only the identity, firmware,
 * 1E.C840 bits 0-5, 1E.C451, 1E.C441, 1.E400 and the two bit-1 fields are
 * set (to 0), the rest left as they were. */
typedef struct ZQ_StaticConfiguration {
	uint32_t oui; /* 1.0002 x 64 + 1.0003 bits 15:10, bits reversed in each byte */
	uint8_t modelNumber;    /* 1.0003 bits 9:4 */
	uint8_t revisionNumber; /* 1.0003 bits 3:0 */
	uint8_t firmwareMajor;  /* 1E.0020 bits 15:8 */
	uint8_t firmwareMinor;  /* 1E.0020 bits 7:0 */
	uint8_t c885Low;        /* 1E.C885 bits 7:0 */
	uint32_t c840Code13; /* kinds 1-4: 1E.C840 bit 13 clear; kind 0: bits 14:13 = 10 */
	uint32_t c840Bit7;   /* 1 on kinds 3-4 */
	uint32_t c840Bit0;
	uint32_t c840Bit1;
	uint32_t c840Bit2;
	uint32_t c840Bit3;
	uint32_t c840Bit4;
	uint32_t c840Bit5;
	uint32_t xsC441Code;      /* kinds 0-1 from 4.C441; kinds 2-4: 4 or 0 by 1E.031F */
	uint32_t xsC441Field;     /* 4.C441 bits 8:6, at most 2; 0 on kinds 2-4 */
	uint32_t xsC441FieldCopy; /* the same */
	uint16_t c451Low;         /* 1E.C451 bits 7:0 */
	uint32_t xsC440Bit12;     /* kind 0; 0 on kinds 1-4 */
	uint32_t c441Bit4;        /* 1E.C441 */
	uint32_t c441Bit3;
	uint32_t c441Bit14;
	uint32_t c441Bit13;
	uint32_t pmaE400Bit0;  /* 1.E400 bit 0 */
	uint32_t xsE411Flag;   /* 4.E411 bit 11 on kinds 2-4, bit 10 on kinds 0-1 */
	uint32_t xsC443Flag;   /* 4.C443 likewise */
	uint32_t xsE411Bit11;  /* kinds 0-1; 0 on kinds 2-4 */
	uint32_t xsC443Bit11;  /* kinds 0-1; 0 on kinds 2-4 */
	ZQ_StaticXsPair e411Pair; /* kind 0: 4.E411 bits 14, 15, 12, 13; else from e410Group */
	ZQ_StaticXsPair c443Pair; /* kind 0: 4.C443 likewise; else from c442Group */
	ZQ_StaticXsGroup e410Group; /* 4.E410, kinds 0-1; 0 on kinds 2-4 */
	ZQ_StaticXsGroup c442Group; /* 4.C442, kinds 0-1; 0 on kinds 2-4 */
	uint8_t xsE410Bits3to2; /* kinds 0-1; 0 on kinds 2-4 */
	uint8_t xsC442Bits3to2; /* kinds 0-1; 0 on kinds 2-4 */
	uint32_t xsE410Bit1;
	uint32_t xsC442Bit1;
	uint32_t c410Code; /* kind 0: 7.C410 bits 15:14; kind 1: bits 15:13 mapped; 5 on kinds 2-4 */
} ZQ_StaticConfiguration;

/* What the firmware reports: a level, and its 64-byte block at 0x3FFE0200
 * of the processor memory while the PHY is out of reset, its processor not
 * held and its connection code in 2-11. */
typedef struct ZQ_Status {
	int16_t c820HighByte; /* 1E.C820 bits 15:8 signed; -100 when 1E.C821 bit 0 is clear */
	uint32_t blockValid;  /* 1 when the block was read */
	char blockText[62];   /* block bytes 0-60, then a zero when none of them is 0 */
	uint8_t blockByte62;
	uint8_t blockByte63;
	uint8_t blockByte61;
} ZQ_Status;

/* Both only read and always return 0.  Without the block, GetStatus sets
 * blockText[0], the three bytes and blockValid to 0. */
ZQ_EXPORT ZQ_ReturnCode ZQ_API_GetStaticConfiguration(const ZQ_PortHandle *port,
						      ZQ_StaticConfiguration *configuration) C_NOEXCEPT;
ZQ_EXPORT ZQ_ReturnCode ZQ_API_GetStatus(const ZQ_PortHandle *port, ZQ_Status *status) C_NOEXCEPT;

/* ---- Reset, power and activity ------------------------------------------ */

/* Start a chip reset and return at once (always 0); the caller gives the PHY
 * time before the next call.  The hard reset exists on TARVO only. */
ZQ_EXPORT ZQ_ReturnCode ZQ_API_HardReset(const ZQ_PortHandle *port) C_NOEXCEPT;
ZQ_EXPORT ZQ_ReturnCode ZQ_API_SoftReset(const ZQ_PortHandle *port) C_NOEXCEPT;
/* Each makes its change, then waits for the firmware to take it: 0, or 101
 * when 1E.C831 bit 15 stayed set. */
ZQ_EXPORT ZQ_ReturnCode ZQ_API_SetLowPower(const ZQ_PortHandle *port) C_NOEXCEPT;
ZQ_EXPORT ZQ_ReturnCode ZQ_API_SetHighImpedance(const ZQ_PortHandle *port) C_NOEXCEPT;
ZQ_EXPORT ZQ_ReturnCode ZQ_API_RestartAutonegotiation(const ZQ_PortHandle *port) C_NOEXCEPT;
/* Back to normal operation: releases a held processor, leaves reset and low
 * power, and clears the transmit disable, every loopback and line test mode,
 * the firmware-managed loopback and three test settings of the configuration.
 * Runs every step even after a time-out; 101 if any of its waits timed out,
 * else the result of turning the firmware-managed loopback off. */
ZQ_EXPORT ZQ_ReturnCode ZQ_API_SetActive(const ZQ_PortHandle *port) C_NOEXCEPT;

/* ---- Connection status --------------------------------------------------- */

/* The connection as one value: reset, processor held, or the connection code
 * of 7.C810 bits 13:9 with the rate code of 7.C800 bits 3:1 (1 100 Mb/s,
 * 2 1 Gb/s, 3 10 Gb/s, 4 2.5 Gb/s, 5 5 Gb/s; TARVO shows only bits 2:1).
 * Code 4 is connected; code 9 a second connected state at 1 Gb/s and
 * 100 Mb/s.  The order of the values is fixed. */
typedef enum ZQ_ConnectionState C_ENUM32 {
	ZQ_Reset = 0,         /* 1E.0000 bit 15 (TARVO: also bit 14) */
	ZQ_ProcessorHeld = 1, /* 1E.C001 bits 0 and 6 */
	ZQ_Code0 = 2,         /* also every kind above 4 */
	ZQ_Code1 = 3,
	ZQ_Code2At10G = 4,
	ZQ_Code2At5G = 5,
	ZQ_Code2At2G5 = 6,
	ZQ_Code2At1G = 7,
	ZQ_Code2At100M = 8,
	ZQ_Code3At10G = 9,
	ZQ_Code3At5G = 10,
	ZQ_Code3At2G5 = 11,
	ZQ_Code3At1G = 12,
	ZQ_Code3At100M = 13,
	ZQ_Connected10G = 14,
	ZQ_Connected5G = 15,
	ZQ_Connected2G5 = 16,
	ZQ_Connected1G = 17,
	ZQ_Code9At1G = 18,
	ZQ_Connected100M = 19,
	ZQ_Code9At100M = 20,
	ZQ_Code5 = 21,
	ZQ_Code6 = 22,
	ZQ_Code7 = 23,
	ZQ_Code8 = 24,
	ZQ_Invalid = 25, /* codes 10-31; codes 2-4 or 9 without a rate of theirs */
} ZQ_ConnectionState;

/* Mode of the system-side (PHY XS) interface, from 4.E812 bits 7:3:
 * code 0 gives 1, 1 gives 2, 2 gives 0, 3 gives 7, 4 gives 3, 5 gives 4,
 * 6 gives 6, 7 gives 5, 8-10 give themselves, 11-31 give 11 (no mode
 * reported, and what TARVO reports). */
typedef enum ZQ_SystemInterfaceMode C_ENUM32 {
	ZQ_SysIntfMode0 = 0,
	ZQ_SysIntfMode1 = 1,
	ZQ_SysIntfMode2 = 2,
	ZQ_SysIntfMode3 = 3,
	ZQ_SysIntfMode4 = 4,
	ZQ_SysIntfMode5 = 5,
	ZQ_SysIntfMode6 = 6,
	ZQ_SysIntfMode7 = 7,
	ZQ_SysIntfMode8 = 8,
	ZQ_SysIntfMode9 = 9,
	ZQ_SysIntfMode10 = 10,
	ZQ_SysIntfNone = 11,
} ZQ_SystemInterfaceMode;

typedef struct ZQ_ConnectionStatus {
	uint32_t c810Bit14;
	uint32_t c810Bit15;
	uint16_t c811Value;
	ZQ_ConnectionState state;
	uint32_t fullDuplex;    /* 7.C800 bit 0 */
	uint32_t c810Bit8State; /* codes 3 and 4: 1 + 7.C810 bit 8; else 0 */
	uint32_t slave;         /* 1 when 7.0021 bit 14 (master) is clear */
	ZQ_SystemInterfaceMode sysIntfMode;
	uint32_t sysIntfRate;   /* 4.E812 bits 11:8, at most 7 */
	uint32_t sysIntfFlag12; /* 4.E812 bit 12 */
	uint32_t sysIntfFlag13; /* 4.E812 bit 13 */
	uint32_t sysIntfStatus; /* 4.E812 bits 15:14 */
} ZQ_ConnectionStatus;

/* Line-side measurements and counters at 10, 5 and 2.5 Gb/s.  Two-register
 * counters are low | high << 16, read in the order 1E.C441 bit 13 selects
 * (high word first when set). */
typedef struct ZQ_10G_ConnectionStatus {
	uint32_t valid; /* connected at 10G, 5G or 2.5G (TARVO: 10G) */
	uint32_t pcsCounterE820;
	uint32_t pcsCounterE810;
	uint32_t bin1;
	uint32_t bin2;
	uint32_t bin3;
	uint32_t bin4;
	uint32_t bin5;
	uint16_t bin6;
	uint16_t bin7;
	uint16_t bin8;
	uint32_t binTotal;     /* low 32 bits of the sum of the eight bins */
	uint8_t binMeanTenths; /* mean bin number x 10, rounded; 10 when empty */
	int16_t txPowerLocal;  /* 42 - 20 x 1.0083 bits 12:10 */
	int16_t txPowerPartner; /* 43 - 20 x 1.0083 bits 15:13 */
	uint32_t counterB0;
	uint32_t counterB1;
	uint32_t counterB2;
	uint32_t counterB3;
	uint32_t counterA0;
	uint32_t counterA1;
	uint32_t counterA2;
	uint32_t counterA3;
	int16_t snrMarginA; /* 0.1 dB, signed */
	int16_t snrMarginB;
	int16_t snrMarginC;
	int16_t snrMarginD;
	uint32_t pairA; /* 2 x cable pair (A 0 .. D 3) + polarity */
	uint32_t pairB;
	uint32_t pairC;
	uint32_t pairD;
	int16_t skewB; /* 1.25 x the skew field, rounded half away from zero */
	int16_t skewC;
	int16_t skewD;
} ZQ_10G_ConnectionStatus;

/* Counters at 100 Mb/s and 1 Gb/s (MMD 0x1D). */
typedef struct ZQ_100M_1G_ConnectionStatus {
	uint32_t valid; /* connection code 4 or 9 at 100 Mb/s or 1 Gb/s */
	uint32_t count0;
	uint32_t count1;
	uint32_t count2;
	uint32_t count3;
	uint16_t shortCount0;
	uint16_t halfDuplexCount0; /* 0 at full duplex */
	uint16_t shortCount1;
	uint16_t halfDuplexCount1; /* 0 at full duplex */
	uint32_t word4;
	uint32_t count4;
} ZQ_100M_1G_ConnectionStatus;

/* These only read registers and always return 0.  For a kind above 4:
 * state ZQ_Code0 and slave 1, the five sysIntf fields left as they were;
 * the 10G counters 0; the 100M/1G record gets valid 0 and nothing else. */
ZQ_EXPORT ZQ_ReturnCode ZQ_API_GetConnectionStatus(const ZQ_PortHandle *port,
						   ZQ_ConnectionStatus *status) C_NOEXCEPT;
ZQ_EXPORT ZQ_ReturnCode ZQ_API_Get10G_ConnectionStatus(const ZQ_PortHandle *port,
						       ZQ_10G_ConnectionStatus *status) C_NOEXCEPT;
ZQ_EXPORT ZQ_ReturnCode ZQ_API_Get100M_1G_ConnectionStatus(const ZQ_PortHandle *port,
							   ZQ_100M_1G_ConnectionStatus *status) C_NOEXCEPT;

/* ---- Transmit phase statistics ------------------------------------------ */

/* One measurement of ZQ_API_GetTxPhaseStatistics: a step of the transmit
 * phase (45 degrees each) and one renegotiation at it.  A record that got no
 * measurement holds only result and phaseDegrees; its other fields keep what
 * the caller had there. */
typedef struct ZQ_TxPhaseStatistics {
	ZQ_ReturnCode result;   /* 0 measured; 241 phase not confirmed; 242 link not back */
	uint16_t phaseDegrees;  /* 45 x step */
	uint32_t slave;         /* 1 when 7.0021 bit 14 (master) is clear */
	uint32_t measured;      /* 1 when the record holds a measurement */
	uint16_t linkMetric;    /* 1E.C884 bits 7:0, at least 80 */
	uint32_t pcsCounterE820;
	uint32_t pcsCounterE810;
	uint16_t counterE808;
	uint32_t bin1;
	uint32_t bin2;
	uint32_t bin3;
	uint32_t bin4;
	uint32_t bin5;
	uint32_t bin6;
	uint32_t bin7;
	uint32_t bin8;
	uint32_t bin9;  /* kinds 2-4; 0 for KESH */
	uint32_t bin10; /* kinds 2-4; 0 for KESH */
	int16_t snrMarginA; /* 0.1 dB, signed */
	int16_t snrMarginB;
	int16_t snrMarginC;
	int16_t snrMarginD;
	int16_t minMarginA; /* 0.1 dB, signed */
	int16_t minMarginB;
	int16_t minMarginC;
	int16_t minMarginD;
} ZQ_TxPhaseStatistics;

#define ZQ_TX_PHASE_STEPS 8
#define ZQ_TX_PHASE_MAX_REPETITIONS 10

/*
 * Measures the connection at eight transmit phase steps (kinds 1-4).  For
 * each step it appends three records to the firmware's list in PHY memory
 * (12 bytes each with mode 0, else 32) and restarts the processor, checks
 * the phase in 1.C142 (KESH and ULMA), then renegotiates `repetitions`
 * times (MASTER/SLAVE alternating; always SLAVE with mode 1) and reads the
 * counters gathered over one interval into results[step * 10 + repetition]
 * (the caller's array of ZQ_TX_PHASE_STEPS x ZQ_TX_PHASE_MAX_REPETITIONS
 * records; places at or beyond `repetitions` are not touched).  At the end
 * the list is put back, the processor restarted and the link renegotiated.
 * A run takes a long time and takes the link down many times.
 *
 * 0 when the connection is back at the end, whatever the records say; 100
 * for more than 10 repetitions or another kind (nothing accessed); 237 when
 * the list has no room; 238 when not connected at 10G, 5G or 2.5G with a
 * link metric of 80 or more; 239 when the list's end offset did not take
 * (the list is left as it was); 242 when the connection did not come back.
 */
ZQ_EXPORT ZQ_ReturnCode ZQ_API_GetTxPhaseStatistics(const ZQ_PortHandle *port, int32_t mode,
						    int32_t repetitions,
						    ZQ_TxPhaseStatistics *results) C_NOEXCEPT;

/* ---- Boot loading of images into PHY RAM -------------------------------- */

/*
 * Loads one boot image into the RAM of `count` PHYs at once (1 to 48) and
 * starts them.  Each PHY is prepared at its own address (ports[i]) with its
 * provisioning address provAddresses[i] (0-47) and the gang-load address
 * `gangAddress` (0-31); the image then crosses the bus once, written to
 * the gang-load address through `gangPort`, whose kind also chooses the
 * image layout.  The image is the bytes followed by their big-endian
 * CRC-16; *imageSize counts the CRC.  Its boot header sits at page x 4096
 * (page from bytes 8 and 9), + 0x300 except on TARVO; it gives the
 * instruction-memory section (loaded at 0x40000000) and the data-memory
 * section (at 0x3FFE0000).  A provisioning table (its bytes followed by
 * their CRC-16 stored low byte first; *tableSize counts the CRC) replaces
 * the image bytes from data section + the 16-bit offset at data section +
 * 0x28C on, and must end 0x680 to 0xE80 bytes into the data section.  The
 * DRAMOnly forms skip the instruction-memory section.
 *
 * Every PHY reports the CRC of what it received; results[i] gets 0 or 213.
 * 0 when all match, else 100.  Refusals write no register: 207 (results
 * untouched) for an image or table shorter than its CRC; 100 with results
 * untouched for a count of 0 or above 48; 100 with every result 207 (a CRC
 * does not match, or the header or a section lies outside the image), 211
 * (a provisioning address above 47), 212 (the PHYs differ in 1E.C441) or
 * 228 (the table does not fit its place in the data section).
 */
ZQ_EXPORT ZQ_ReturnCode ZQ_API_WriteBootLoadImage(const ZQ_PortHandle *const *ports,
						  uint32_t count, const uint32_t *provAddresses,
						  ZQ_ReturnCode *results,
						  const uint32_t *imageSize, const uint8_t *image,
						  uint8_t gangAddress,
						  const ZQ_PortHandle *gangPort) C_NOEXCEPT;
ZQ_EXPORT ZQ_ReturnCode ZQ_API_WriteBootLoadImageWithProvTable(
	const ZQ_PortHandle *const *ports, uint32_t count, const uint32_t *provAddresses,
	ZQ_ReturnCode *results, const uint32_t *imageSize, const uint8_t *image,
	uint8_t gangAddress, const ZQ_PortHandle *gangPort, const uint32_t *tableSize,
	const uint8_t *table) C_NOEXCEPT;
ZQ_EXPORT ZQ_ReturnCode ZQ_API_WriteBootLoadImageDRAMOnly(const ZQ_PortHandle *const *ports,
							  uint32_t count,
							  const uint32_t *provAddresses,
							  ZQ_ReturnCode *results,
							  const uint32_t *imageSize,
							  const uint8_t *image, uint8_t gangAddress,
							  const ZQ_PortHandle *gangPort) C_NOEXCEPT;
ZQ_EXPORT ZQ_ReturnCode ZQ_API_WriteBootLoadImageWithProvTableDRAMOnly(
	const ZQ_PortHandle *const *ports, uint32_t count, const uint32_t *provAddresses,
	ZQ_ReturnCode *results, const uint32_t *imageSize, const uint8_t *image,
	uint8_t gangAddress, const ZQ_PortHandle *gangPort, const uint32_t *tableSize,
	const uint8_t *table) C_NOEXCEPT;

/* Undoes a boot load's gang settings on one PHY: clears 1E.C471 bit 6 and
 * 1E.C452 bit 0 where set.  Always 0. */
ZQ_EXPORT ZQ_ReturnCode ZQ_API_EnableDaisyChain(const ZQ_PortHandle *port) C_NOEXCEPT;
/* ---- Autonegotiation control and link partner status -------------------- */

/*
 * The family group (advertise2G5 .. an40Bit2) lives in the IEEE registers
 * 7.0020, 7.003E and 7.0040 on kinds 2-4, in 7.E410 bits 1-8 on KESH, and
 * nowhere on TARVO (reported 0); the vendor pair (c400Bit11, c400Bit10) in
 * 7.C400 on kinds 1-4 only.  Flags are 0 or 1.
 */
typedef struct ZQ_AutonegotiationControl {
	uint32_t advertise10G; /* 7.0020 bit 12 */
	uint32_t shortReach;   /* 1.0083 bit 0 */
	uint32_t advertise2G5;
	uint32_t advertise5G;
	uint32_t eee2G5;
	uint32_t eee5G;
	uint32_t fastRetrain2G5;
	uint32_t fastRetrain5G;
	uint32_t an40Bit3;
	uint32_t an40Bit2;
	uint32_t c400Bit11;
	uint32_t c400Bit10;
	uint32_t advertise1000Full; /* 7.C400 bit 15 */
	uint32_t advertise1000Half; /* 7.C400 bit 14 */
	uint32_t advertise100Full;  /* 7.0010 bit 8 */
	uint32_t advertise100Half;  /* 7.0010 bit 7 */
	uint32_t advertise10Full;   /* 7.0010 bit 6 */
	uint32_t advertise10Half;   /* 7.0010 bit 5 */
	uint32_t advertisePause;     /* 7.0010 bit 10 */
	uint32_t advertiseAsymPause; /* 7.0010 bit 11 */
	uint32_t c400Bit4;
	uint16_t c400Low4; /* 7.C400 bits 3:0 */
	uint32_t masterSlave; /* 0 automatic, 1 forced master, 2 forced slave */
	uint32_t multiPort;   /* 7.0020 bit 13; a Set sets it only for exactly 1 */
	uint32_t c410LowMode; /* 7.C410 bits 1:0, 0-2; Get leaves it when they hold 3 */
	uint32_t autonegotiationMode; /* 0 on, 1 off at 100 Mb/s, 2 off otherwise */
} ZQ_AutonegotiationControl;

/* What the link partner advertised, in the order of the control record. */
typedef struct ZQ_LinkPartnerStatus {
	uint32_t lpAbility10G; /* 7.0021 bit 11 */
	uint32_t lpAbility2G5;
	uint32_t lpAbility5G;
	uint32_t lpEee2G5;
	uint32_t lpEee5G;
	uint32_t lpFastRetrain2G5;
	uint32_t lpFastRetrain5G;
	uint32_t lp41Bit3;
	uint32_t lp41Bit2;
	uint32_t lpE820Bit11; /* kinds 1-4 */
	uint32_t lpE820Bit10; /* kinds 1-4 */
	uint32_t lpAbility1000Full; /* 7.E820 bit 15 */
	uint32_t lpAbility1000Half; /* 7.E820 bit 14 */
	uint32_t lpAbility100Full;  /* 7.0013 bit 8 */
	uint32_t lpAbility100Half;  /* 7.0013 bit 7 */
	uint32_t lpAbility10Full;   /* 7.0013 bit 6 */
	uint32_t lpAbility10Half;   /* 7.0013 bit 5 */
	uint32_t lpE820Bit13;
	uint32_t lpPause;     /* 7.0013 bit 10 */
	uint32_t lpAsymPause; /* 7.0013 bit 11 */
	uint32_t lpInfoPresent; /* 7.E820 bit 2 */
	uint16_t reserved;      /* never written */
	uint8_t lpInfoHigh;     /* 7.E823 bits 15:8, read only when lpInfoPresent */
	uint8_t lpInfoLow;      /* 7.E823 bits 7:0 */
} ZQ_LinkPartnerStatus;

/* All three always return 0.  Set writes the configuration only (restart
 * autonegotiation to apply it); it never advertises 100BASE-T4 and always
 * writes 7.0000 and 1.0000 with bit 15 (reset) clear.  For a kind above 4
 * the getters leave the family group, the vendor pair, lpInfoPresent and
 * the info bytes as they were. */
ZQ_EXPORT ZQ_ReturnCode ZQ_API_GetAutonegotiationControl(const ZQ_PortHandle *port,
							 ZQ_AutonegotiationControl *control) C_NOEXCEPT;
ZQ_EXPORT ZQ_ReturnCode ZQ_API_SetAutonegotiationControl(
	const ZQ_PortHandle *port, const ZQ_AutonegotiationControl *control) C_NOEXCEPT;
ZQ_EXPORT ZQ_ReturnCode ZQ_API_GetLinkPartnerStatus(const ZQ_PortHandle *port,
						    ZQ_LinkPartnerStatus *status) C_NOEXCEPT;

/* ---- Loopbacks and packet generator ------------------------------------- */

typedef enum ZQ_LoopbackControl C_ENUM32 {
	ZQ_LoopbackNone = 0,
	ZQ_LoopbackPhyXs = 1, /* system side, 4.0000 bit 14 */
	ZQ_LoopbackPma = 2,   /* line side, 1.0000 bit 0 */
} ZQ_LoopbackControl;

/* Rate of a firmware-managed loopback or of the packet generator.  Values
 * outside 1-5 are written as no rate. */
typedef enum ZQ_TestRate C_ENUM32 {
	ZQ_TestRateNone = 0,
	ZQ_TestRate10G = 1,
	ZQ_TestRate5G = 2,
	ZQ_TestRate2G5 = 3, /* TARVO cannot hold it: reads back as none */
	ZQ_TestRate1G = 4,
	ZQ_TestRate100M = 5,
	ZQ_TestRateOther = 6, /* reported only */
} ZQ_TestRate;

/* The firmware's loopback modes 1-12; other values are written as off. */
typedef enum ZQ_FWManagedLoopbackMode C_ENUM32 {
	ZQ_FWLoopbackOff = 0,
	ZQ_FWLoopbackMode1 = 1,
	ZQ_FWLoopbackMode2 = 2,
	ZQ_FWLoopbackMode3 = 3,
	ZQ_FWLoopbackMode4 = 4,
	ZQ_FWLoopbackMode5 = 5,
	ZQ_FWLoopbackMode6 = 6,
	ZQ_FWLoopbackMode7 = 7,
	ZQ_FWLoopbackMode8 = 8,
	ZQ_FWLoopbackMode9 = 9,
	ZQ_FWLoopbackMode10 = 10,
	ZQ_FWLoopbackMode11 = 11,
	ZQ_FWLoopbackMode12 = 12,
	ZQ_FWLoopbackUnknown = 13, /* reported only: a code of no mode */
} ZQ_FWManagedLoopbackMode;

/* Packet generator setting; other values clear every generator bit (which
 * reads back as 2). */
typedef enum ZQ_PktGenMode C_ENUM32 {
	ZQ_PktGenMode0 = 0,
	ZQ_PktGenMode1 = 1,
	ZQ_PktGenMode2 = 2,
	ZQ_PktGenInconsistent = 3, /* reported only: bits no setting makes */
} ZQ_PktGenMode;

/* Reports the active loopback (always 0); the PMA one wins when both are on. */
ZQ_EXPORT ZQ_ReturnCode ZQ_API_GetLoopbackControl(const ZQ_PortHandle *port,
						  ZQ_LoopbackControl *loopback) C_NOEXCEPT;
/* Clears both loopbacks, then sets the one asked for when the connection is
 * at 10G, 1G or 100M.  0; 101 on a wait time-out; 214 when PHY XS loopback
 * is asked for in any other state (both loopbacks then stay cleared). */
ZQ_EXPORT ZQ_ReturnCode ZQ_API_SetLoopbackControl(const ZQ_PortHandle *port,
						  ZQ_LoopbackControl loopback) C_NOEXCEPT;
ZQ_EXPORT ZQ_ReturnCode ZQ_API_GetFWManagedLoopbackControl(const ZQ_PortHandle *port,
							   ZQ_FWManagedLoopbackMode *mode,
							   ZQ_TestRate *rate) C_NOEXCEPT;
/* 0 or 101. */
ZQ_EXPORT ZQ_ReturnCode ZQ_API_SetFWManagedLoopbackControl(const ZQ_PortHandle *port,
							   ZQ_FWManagedLoopbackMode mode,
							   ZQ_TestRate rate) C_NOEXCEPT;
ZQ_EXPORT ZQ_ReturnCode ZQ_API_GetPktGenControl(const ZQ_PortHandle *port, ZQ_PktGenMode *mode,
						ZQ_TestRate *rate) C_NOEXCEPT;
/* 0 or 101.  Leaves the firmware-managed loopback mode alone; both setters
 * write the one rate field. */
ZQ_EXPORT ZQ_ReturnCode ZQ_API_SetPktGenControl(const ZQ_PortHandle *port, ZQ_PktGenMode mode,
						ZQ_TestRate rate) C_NOEXCEPT;

/* ---- Line test patterns -------------------------------------------------- */

/*
 * 10G patterns 0-11 in 1.0084: 0-3 test modes 0-3, 4-8 test mode 4 with the
 * transmitter test frequency 1, 2, 4, 5 or 6, 9-11 test modes 5-7.  1G
 * patterns 0-4 and 100M patterns 0-3 are the test modes of 1D.C501 bits 15:13
 * and 1:0.  The multi-rate selector (1.C412 bits 15:14, kinds 1-4) takes 1
 * or 2; other values are written as 0.
 *
 * Every setter first clears all three test modes, then waits while the
 * connection code is in a transitional value (6; for the 10G setter also 0
 * and 31), then sets the pattern.  0, or 101 when the firmware stayed busy
 * or the connection code did not leave those values in time; unknown
 * patterns only clear.  Getters always return 0.
 */
ZQ_EXPORT ZQ_ReturnCode ZQ_API_Get10G_LineTestPattern(const ZQ_PortHandle *port,
						      int32_t *pattern) C_NOEXCEPT;
ZQ_EXPORT ZQ_ReturnCode ZQ_API_Set10G_LineTestPattern(const ZQ_PortHandle *port,
						      int32_t pattern) C_NOEXCEPT;
ZQ_EXPORT ZQ_ReturnCode ZQ_API_GetZQRate_LineTestPattern(const ZQ_PortHandle *port,
							 int32_t *pattern,
							 int32_t *selector) C_NOEXCEPT;
ZQ_EXPORT ZQ_ReturnCode ZQ_API_SetZQRate_LineTestPattern(const ZQ_PortHandle *port,
							 int32_t pattern,
							 int32_t selector) C_NOEXCEPT;
ZQ_EXPORT ZQ_ReturnCode ZQ_API_Get1G_LineTestPattern(const ZQ_PortHandle *port,
						     int32_t *pattern) C_NOEXCEPT;
ZQ_EXPORT ZQ_ReturnCode ZQ_API_Set1G_LineTestPattern(const ZQ_PortHandle *port,
						     int32_t pattern) C_NOEXCEPT;
ZQ_EXPORT ZQ_ReturnCode ZQ_API_Get100M_LineTestPattern(const ZQ_PortHandle *port,
						       int32_t *pattern) C_NOEXCEPT;
ZQ_EXPORT ZQ_ReturnCode ZQ_API_Set100M_LineTestPattern(const ZQ_PortHandle *port,
						       int32_t pattern) C_NOEXCEPT;

/* ---- Alarms --------------------------------------------------------------- */

/*
 * The 68 alarms, numbered 0-67 in this order; each is one bit of a status
 * register (1 when set, or when clear for the "clear" ones) with an enable
 * bit in a matching enable register.  The comment gives the status bit; on
 * TARVO the 1D.EC10/EC20 alarms sit in 1D.E010/E020.  Both records below
 * name their members from this list.
 */
#define ZQ_ALARM_LIST(X) \
	X(anLinkDown)          /*  0 7.0001 bit 2 clear */ \
	X(anRemoteFault)       /*  1 7.0001 bit 4 */ \
	X(anMasterSlaveFault)  /*  2 7.0021 bit 15 */ \
	X(anCC00Bit3)          /*  3 7.CC00 bit 3 */ \
	X(anCC00Bit2)          /*  4 7.CC00 bit 2 */ \
	X(anCC00Bit1)          /*  5 7.CC00 bit 1 */ \
	X(anEC02Bit2Clear)     /*  6 7.EC02 bit 2 clear */ \
	X(mmd1DEC20Bit4)       /*  7 1D.EC20 bit 4 (kinds 0-1: or bit 0) */ \
	X(mmd1DEC20Bit5)       /*  8 1D.EC20 bit 5 (kinds 0-1: or bit 1) */ \
	X(anCC01Bit0)          /*  9 7.CC01 bit 0 */ \
	X(pcsHighBer)          /* 10 3.0021 bit 14 */ \
	X(pcsBlockLockLost)    /* 11 3.0021 bit 15 clear */ \
	X(pcsEC00Bit15)        /* 12 3.EC00 bit 15 */ \
	X(pcsEC00Bit14)        /* 13 3.EC00 bit 14 */ \
	X(pcsEC00Bit8)         /* 14 3.EC00 bit 8 */ \
	X(pmaLinkDown)         /* 15 1.0001 bit 2 clear */ \
	X(pmaTransmitFault)    /* 16 1.0008 bit 11 */ \
	X(pmaReceiveFault)     /* 17 1.0008 bit 10 */ \
	X(pcsLinkDown)         /* 18 3.0001 bit 2 clear */ \
	X(pcsTransmitFault)    /* 19 3.0008 bit 11 */ \
	X(pcsReceiveFault)     /* 20 3.0008 bit 10 */ \
	X(phyXsLinkDown)       /* 21 4.0001 bit 2 clear */ \
	X(phyXsCC02Bit12)      /* 22 4.CC02 bit 12 */ \
	X(phyXsCC02Bit13)      /* 23 4.CC02 bit 13 (kinds 0-2) */ \
	X(phyXsCC02Bit14)      /* 24 4.CC02 bit 14 (kinds 0-2) */ \
	X(phyXsCC02Bit15)      /* 25 4.CC02 bit 15 (kinds 0-2) */ \
	X(phyXsCC01Bit13)      /* 26 4.CC01 bit 13 (kinds 0-1) */ \
	X(phyXsCC01Bit4)       /* 27 4.CC01 bit 4 (kinds 0-1) */ \
	X(phyXsCC01Bit5)       /* 28 4.CC01 bit 5 (kinds 0-1) */ \
	X(phyXsCC01Bit6)       /* 29 4.CC01 bit 6 (kinds 0-1) */ \
	X(phyXsCC01Bit7)       /* 30 4.CC01 bit 7 (kinds 0-1) */ \
	X(phyXsCC01Bit0)       /* 31 4.CC01 bit 0 (kinds 0-1) */ \
	X(phyXsCC01Bit1)       /* 32 4.CC01 bit 1 (kinds 0-1) */ \
	X(phyXsCC01Bit2)       /* 33 4.CC01 bit 2 (kinds 0-1) */ \
	X(phyXsCC01Bit3)       /* 34 4.CC01 bit 3 (kinds 0-1) */ \
	X(phyXsTransmitFault)  /* 35 4.0008 bit 11 */ \
	X(phyXsReceiveFault)   /* 36 4.0008 bit 10 */ \
	X(pcsEC05Bit3)         /* 37 3.EC05 bit 3 */ \
	X(pcsEC06Bit0Clear)    /* 38 3.EC06 bit 0 clear */ \
	X(pcsEC06Bit1)         /* 39 3.EC06 bit 1 */ \
	X(pcsEC05Bit11)        /* 40 3.EC05 bit 11 (kinds 0-1) */ \
	X(pcsEC06Bit4Clear)    /* 41 3.EC06 bit 4 clear (kinds 0-1) */ \
	X(pcsEC06Bit5)         /* 42 3.EC06 bit 5 (kinds 0-1) */ \
	X(mmd1DEC10Bit4)       /* 43 1D.EC10 bit 4 */ \
	X(mmd1DEC10Bit7)       /* 44 1D.EC10 bit 7 */ \
	X(mmd1DEC10Bit5)       /* 45 1D.EC10 bit 5 */ \
	X(mmd1DEC10Bit0)       /* 46 1D.EC10 bit 0 (kinds 0-1) */ \
	X(mmd1DEC10Bit3)       /* 47 1D.EC10 bit 3 (kinds 0-1) */ \
	X(mmd1DEC10Bit1)       /* 48 1D.EC10 bit 1 (kinds 0-1) */ \
	X(phyXsEC01Bit14)      /* 49 4.EC01 bit 14 (kinds 1-4) */ \
	X(phyXsEC01Bit15)      /* 50 4.EC01 bit 15 (kinds 1-4) */ \
	X(phyXsCC00Bit15)      /* 51 4.CC00 bit 15 */ \
	X(phyXsCC00Bit11)      /* 52 4.CC00 bit 11 */ \
	X(phyXsCC00Bit12)      /* 53 4.CC00 bit 12 */ \
	X(phyXsCC00Bit13)      /* 54 4.CC00 bit 13 */ \
	X(phyXsCC00Bit14)      /* 55 4.CC00 bit 14 */ \
	X(globalCC00Bit14)     /* 56 1E.CC00 bit 14 */ \
	X(globalCC00Bit13)     /* 57 1E.CC00 bit 13 */ \
	X(globalCC00Bit12)     /* 58 1E.CC00 bit 12 */ \
	X(globalCC00Bit11)     /* 59 1E.CC00 bit 11 */ \
	X(globalCC00Bit6)      /* 60 1E.CC00 bit 6 */ \
	X(anCC00Bit0)          /* 61 7.CC00 bit 0 */ \
	X(globalCC00Bit4)      /* 62 1E.CC00 bit 4 */ \
	X(globalCC01Bit12)     /* 63 1E.CC01 bit 12 (kinds 1-4) */ \
	X(globalCC01Bit7)      /* 64 1E.CC01 bit 7 */ \
	X(globalCC02Bit1)      /* 65 1E.CC02 bit 1 */ \
	X(globalCC01Bit14)     /* 66 1E.CC01 bit 14 */ \
	X(globalCC02Bit0)      /* 67 1E.CC02 bit 0 */

#define ZQ_ALARM_MEMBER_(name) uint32_t name;

/* Filled by the two status functions: each flag 0 or 1. */
typedef struct ZQ_AlarmStatus {
	uint32_t summaryAutoneg;   /* 1 when any of alarms 0-9 is */
	uint32_t summaryPmaPcs;    /* 10-20 */
	uint32_t summaryPhyXs;     /* 21-36 */
	uint32_t summaryPcsSetA;   /* 37-39 */
	uint32_t summaryPcsSetB;   /* 40-42 */
	uint32_t summary1DSetA;    /* 43-45 */
	uint32_t summary1DSetB;    /* 46-48 */
	uint32_t summaryPhyXsEC01; /* 49-50 */
	uint32_t summaryPhyXsCC00; /* 51-55 */
	uint32_t summaryGlobal;    /* 56-67 */
	ZQ_ALARM_LIST(ZQ_ALARM_MEMBER_)
	/* 1E.C850 when globalCC00Bit4 came from a read with bit 4 set, else 0. */
	uint16_t globalC850;
} ZQ_AlarmStatus;

/* One enable flag per alarm: the getter stores 0 or 1, the setter takes any
 * non-zero value as 1.  Set lets the alarm through, clear masks it. */
typedef struct ZQ_AlarmControl {
	ZQ_ALARM_LIST(ZQ_ALARM_MEMBER_)
} ZQ_AlarmControl;

#undef ZQ_ALARM_MEMBER_

/*
 * All six return 0 and never wait.  An alarm a kind does not have reads 0.
 *
 * GetAlarmStatus walks the summary registers (1E.FC00, 1E.FC01 and the
 * per-MMD x.FC00, 3.FC02) and reads only the status registers they point to;
 * GetRawAlarmStatus reads every status register of the kind and no summary
 * register, so it also reports the clear-bit alarms whose bit reads 0.  Each
 * reads a status register at most once, which matters because reading clears
 * their latched bits.  For a kind above 4 neither makes a register access:
 * the status record is all 0, the raw record holds the clear-bit alarms of
 * every family.
 *
 * GetAlarmControl reads the enable registers; for a kind above 4 it reads
 * nothing, zeroes the fields it would fill for every family and leaves the
 * others (alarms 10, 11, 18-21, 26-34, 40-42, 46-50 and 63) as they were.
 * SetAlarmControl writes the enable registers whole (38 writes, nothing
 * read; registers holding no enable of the record are written 0), then the
 * group enables of 1E.FF01 from the record's fields.  Mask/UnMask write
 * 0x0000/0xFFFF to the top enable 1E.FF00 and touch nothing else.
 */
ZQ_EXPORT ZQ_ReturnCode ZQ_API_GetAlarmStatus(const ZQ_PortHandle *port,
					      ZQ_AlarmStatus *status) C_NOEXCEPT;
ZQ_EXPORT ZQ_ReturnCode ZQ_API_GetRawAlarmStatus(const ZQ_PortHandle *port,
						 ZQ_AlarmStatus *status) C_NOEXCEPT;
ZQ_EXPORT ZQ_ReturnCode ZQ_API_GetAlarmControl(const ZQ_PortHandle *port,
					       ZQ_AlarmControl *control) C_NOEXCEPT;
ZQ_EXPORT ZQ_ReturnCode ZQ_API_SetAlarmControl(const ZQ_PortHandle *port,
					       const ZQ_AlarmControl *control) C_NOEXCEPT;
ZQ_EXPORT ZQ_ReturnCode ZQ_API_MaskAllAlarms(const ZQ_PortHandle *port) C_NOEXCEPT;
ZQ_EXPORT ZQ_ReturnCode ZQ_API_UnMaskAllAlarms(const ZQ_PortHandle *port) C_NOEXCEPT;

/* ---- Debug dumps -------------------------------------------------------- */

/* Size of the register dump text with its NUL: 314 lines of 16 characters. */
#define ZQ_DEBUG_REGISTERS_TEXT_SIZE 5025
/* Largest trace dump text with its NUL: at most 8192 trace bytes are shown. */
#define ZQ_DEBUG_TRACE_TEXT_SIZE 18485

/* Writes a fixed list of 314 registers, "MM.RRRR, 0xVVVV\n" each (upper-case
 * hexadecimal), and a NUL into `text` (ZQ_DEBUG_REGISTERS_TEXT_SIZE bytes).
 * 7.C810 is sampled 70 times and 1E.C886 30 times, each sample after a wait
 * of 100.  Reads every register for any kind, kinds above 4 included.
 * Returns 0. */
ZQ_EXPORT ZQ_ReturnCode ZQ_API_PrintDebugRegisters(const ZQ_PortHandle *port,
						   char *text) C_NOEXCEPT;

/* Has the firmware freeze its trace, copies it out of processor memory and
 * writes it into `text` (at most ZQ_DEBUG_TRACE_TEXT_SIZE bytes): a header
 * with the trace length and two status words, then one "%08X\n" line per
 * whole 32-bit little-endian word of the trace, then a NUL.  Of a trace
 * longer than 8192 bytes only the first 8192 are shown (the header keeps the
 * firmware's length).  Then lets the firmware go on.  0; 215 the freeze was
 * not acknowledged within 2000 polls (`text` untouched); 216 the release was
 * not (`text` complete). */
ZQ_EXPORT ZQ_ReturnCode ZQ_API_PrintDebugTrace(const ZQ_PortHandle *port,
					       char *text) C_NOEXCEPT;

/* ---- Cable diagnostics --------------------------------------------------- */

/*
 * The firmware tests the line-side cable; the library starts a test (Run)
 * and collects its results (Get).  Run, then call Get until it no longer
 * returns 218.  TDR and noise results come in four parts: Get stores one
 * part a call (224, 225, 226, then 0 for the last) and asks the firmware
 * for the next; a further call returns 220.  Which part a Get expects is the
 * first whose fetched flag is 0: the caller sets the four flags to 0 before
 * fetching a new measurement.
 *
 * Results: 101 the firmware did not take the start in time; 217 a test is
 * already running (nothing written); 218 no results ready; 220 all parts
 * already fetched; 221 the result block's length is above the record's room;
 * 222 the block is not the part expected; 227 the noise block was measured in
 * the other mode.  On 221, 222 and 227 nothing is stored and no new part is
 * requested.
 */

#define ZQ_TDR_VALUES 1000
#define ZQ_PSD_VALUES 1024

/* One pair of the basic test.  status: 0 for pair code 0, 1-4 for codes
 * 4-7; codes 1-3 name another pair, reported as 5, 6, 7 or 8 for pair A, B,
 * C or D. */
typedef struct ZQ_BasicCablePairResult {
	uint32_t status;
	uint32_t firstValue;  /* bits 15:8 of the pair's value register */
	uint32_t secondValue; /* bits 7:0 */
	uint32_t spare1;      /* never written by the library */
	uint32_t spare2;      /* never written by the library */
} ZQ_BasicCablePairResult;

typedef struct ZQ_BasicCableDiagsResults {
	ZQ_BasicCablePairResult pair[4]; /* A, B, C, D */
} ZQ_BasicCableDiagsResults;

typedef struct ZQ_TDRCableDiagsArray {
	uint16_t values[ZQ_TDR_VALUES];
	uint32_t count; /* values valid from the start */
} ZQ_TDRCableDiagsArray;

typedef struct ZQ_TDRCableDiagsPart {
	uint32_t fetched; /* 1 once stored */
	ZQ_TDRCableDiagsArray array[4];
} ZQ_TDRCableDiagsPart;

typedef struct ZQ_TDRCableDiagsResults {
	ZQ_TDRCableDiagsPart part[4];
} ZQ_TDRCableDiagsResults;

typedef struct ZQ_NoisePSDCableDiagsPart {
	uint32_t fetched; /* 1 once stored */
	uint16_t values[ZQ_PSD_VALUES];
	uint32_t count;
} ZQ_NoisePSDCableDiagsPart;

typedef struct ZQ_NoisePSDCableDiagsResults {
	uint32_t mode; /* 0 or 1, as measured */
	ZQ_NoisePSDCableDiagsPart part[4];
} ZQ_NoisePSDCableDiagsResults;

typedef struct ZQ_RFIPSDCableDiagsResults {
	uint16_t values[ZQ_PSD_VALUES];
	uint32_t count;
} ZQ_RFIPSDCableDiagsResults;

/* 0 or 101.  A time-out of the wait before the start does not stop the
 * start; it is returned when the wait after the start succeeds. */
ZQ_EXPORT ZQ_ReturnCode ZQ_API_RunBasicCableDiags(const ZQ_PortHandle *port) C_NOEXCEPT;
/* 0 or 218; the two spare members of each pair are left alone. */
ZQ_EXPORT ZQ_ReturnCode ZQ_API_GetBasicCableDiagsResults(const ZQ_PortHandle *port,
							 ZQ_BasicCableDiagsResults *results) C_NOEXCEPT;
ZQ_EXPORT ZQ_ReturnCode ZQ_API_RunTDRCableDiags(const ZQ_PortHandle *port) C_NOEXCEPT;
ZQ_EXPORT ZQ_ReturnCode ZQ_API_GetTDRCableDiagsResults(const ZQ_PortHandle *port,
						       ZQ_TDRCableDiagsResults *results) C_NOEXCEPT;
/* mode 0 measures in mode 0, any other value in mode 1; the Get takes the
 * mode of its Run. */
ZQ_EXPORT ZQ_ReturnCode ZQ_API_RunNoisePSDCableDiags(const ZQ_PortHandle *port,
						     uint32_t mode) C_NOEXCEPT;
ZQ_EXPORT ZQ_ReturnCode ZQ_API_GetNoisePSDCableDiagsResults(const ZQ_PortHandle *port,
							    uint32_t mode,
							    ZQ_NoisePSDCableDiagsResults *results) C_NOEXCEPT;
ZQ_EXPORT ZQ_ReturnCode ZQ_API_RunRFIPSDCableDiags(const ZQ_PortHandle *port) C_NOEXCEPT;
ZQ_EXPORT ZQ_ReturnCode ZQ_API_GetRFIPSDCableDiagsResults(const ZQ_PortHandle *port,
							  ZQ_RFIPSDCableDiagsResults *results) C_NOEXCEPT;

/* ---- PIF mailbox and SERDES eye diagrams ---------------------------------- */

/*
 * Registers of the PHY processor interface (PIF) are reached through a
 * mailbox, one command at a time: device (low 8 bits used) and register
 * number; a pair command carries two registers.  The mailbox exists on kinds
 * 1 to 4; on kind 0 and above 4 every call returns 235 without a register
 * access.  Results: 0; 234 the PIF reported an error; 235 no answer within
 * 700 status reads.  A read leaves its out values alone unless it succeeds.
 * Failed commands are not retried.
 */
ZQ_EXPORT ZQ_ReturnCode ZQ_API_MDIO_Write_PIFMailbox(const ZQ_PortHandle *port, uint32_t device,
						     uint32_t reg, uint32_t value) C_NOEXCEPT;
ZQ_EXPORT ZQ_ReturnCode ZQ_API_MDIO_Write_PIFMailbox2(const ZQ_PortHandle *port,
						      uint32_t device, uint32_t reg,
						      uint32_t value, uint32_t device2,
						      uint32_t reg2, uint32_t value2) C_NOEXCEPT;
ZQ_EXPORT ZQ_ReturnCode ZQ_API_MDIO_Read_PIFMailbox(const ZQ_PortHandle *port, uint32_t device,
						    uint32_t reg, uint32_t *value) C_NOEXCEPT;
ZQ_EXPORT ZQ_ReturnCode ZQ_API_MDIO_Read_PIFMailbox2(const ZQ_PortHandle *port, uint32_t device,
						     uint32_t reg, uint32_t *value,
						     uint32_t device2, uint32_t reg2,
						     uint32_t *value2) C_NOEXCEPT;

/*
 * Receive eye of the system-side SERDES lanes 0-3 (kinds 1-4), on a grid of
 * x 0-31 by y 0-63.  Bracket the measurements of a lane between Begin and
 * End; End does not restore the setting of lane register 0x27 that Begin
 * clears.  Get returns the measured value and the measurement size (word
 * count x a factor of the system interface mode).  Results: 0; 229 the
 * system interface mode has no factor (8, 9, none); 230 the word count is 0;
 * 231 the measurement did not finish in 51 polls; 232 lane above 3;
 * 233 x or y out of range; the mailbox codes.  Each stops at its first
 * failure; out values already written stay written.
 */
ZQ_EXPORT ZQ_ReturnCode ZQ_API_BeginSERDESRxEyeDiagram(const ZQ_PortHandle *port,
						       uint8_t lane) C_NOEXCEPT;
ZQ_EXPORT ZQ_ReturnCode ZQ_API_GetSERDESRxEyeMeasurement(const ZQ_PortHandle *port, uint8_t lane,
							 uint8_t x, uint8_t y, uint16_t *value,
							 uint16_t *size) C_NOEXCEPT;
ZQ_EXPORT ZQ_ReturnCode ZQ_API_EndSERDESRxEyeDiagram(const ZQ_PortHandle *port,
						     uint8_t lane) C_NOEXCEPT;

/*
 * Receive eye of kinds 2-4 (100 for any other kind, with no access), on a
 * grid of x 0-127 (phase) by y 0-63 (offset rows around the saved offset).
 * Begin returns the phase and offset in force, which Get and End take back;
 * each is written only when it was read.  Get: 0, 233, the mailbox codes;
 * its size is 0xFFFF once it measures.  End runs all its steps and returns
 * the last failure.
 *
 * Capture runs Begin, the whole grid in steps of xStep and yStep, and End:
 * xPoints = (xStep + 127) / xStep columns of yPoints = (yStep + 63) / yStep
 * rows; the entry of column x and row y is values[(x / xStep) * yCapacity +
 * (y / yStep)] with its code (0 or the failure) in codes[] at the same
 * place; a failed point keeps its former value.  233 when the grid exceeds
 * the capacities or a step is 0 (the points are then 0), with no access.  A
 * failed Begin is returned; End runs after it only when Begin had read both
 * settings.  Otherwise the last point failure, else End's result.
 */
ZQ_EXPORT ZQ_ReturnCode ZQ_API_ULMA_BeginSERDESRxEyeDiagram(const ZQ_PortHandle *port,
							    uint8_t *savedPhase,
							    uint8_t *savedOffset) C_NOEXCEPT;
ZQ_EXPORT ZQ_ReturnCode ZQ_API_ULMA_EndSERDESRxEyeDiagram(const ZQ_PortHandle *port,
							  uint8_t savedPhase,
							  uint8_t savedOffset) C_NOEXCEPT;
ZQ_EXPORT ZQ_ReturnCode ZQ_API_ULMA_GetSERDESRxEyeMeasurement(const ZQ_PortHandle *port,
							      uint8_t savedOffset, uint8_t y,
							      uint8_t x, uint16_t *value,
							      uint16_t *size) C_NOEXCEPT;
ZQ_EXPORT ZQ_ReturnCode ZQ_API_ULMA_CaptureSERDESRxEyeDiagram(
	const ZQ_PortHandle *port, uint16_t *values, uint32_t *codes, uint8_t xCapacity,
	uint8_t yCapacity, uint8_t xStep, uint8_t yStep, uint8_t *xPoints, uint8_t *yPoints,
	uint16_t *size) C_NOEXCEPT;

/* ---- Flash over the PHY's NVR interface (MMD 0x1E) ---------------------- */

/*
 * The SPI flash behind the PHY, reached register by register through the
 * hooks (kinds 0 to 4; for another kind nothing is accessed).  Part types:
 * 0 AT25F512A, 1 AT45DB041D, 2 AT45DB041E, 3 M25P05-A, 4 AT25DF021A,
 * 5 AT25DF041A, 6 M25P40, 7 MX25V400XX, 8 MX25V4035F, 9 AT45DB321E,
 * 10 MX25L32, 11 W25Q32, 12 W25Q16DW, 13 W25X40, 14 S25FL132K, 15 IS25LP032D,
 * 16 GD25Q64C, 17 W25Q32JV, 18 MT25QL, 19 AT45DB641E; 90 described by its SFDP
 * table; 100 no flash reachable (a DC-slave PHY); 101 not identified.
 *
 * Results: 0; 202 DataFlash pages not a power of two; 203 the interface stayed
 * busy for 21 reads; 204 the part did not report ready within its time-out;
 * 205 no part or a DC-slave PHY; 206 part type unusable; 207 image CRC or a
 * size below 2; 208 image larger than the part; 209 read-back differs; 210 an
 * AT45DB041D was switched to 256-byte pages and must be power-cycled; 244/245
 * modify refused; 100 a missing pointer, or no memory for the modify.
 *
 * The whole-image functions take and return control themselves; the others
 * expect the caller to hold it (ZQ_TakeControlOfFLASH .. ZQ_ReturnControlOfFLASH).
 * The AT45 page-size switch (3D 2A 80 A6) is sent without asking when a
 * DataFlash part is found in 264/528-byte mode; on some parts that setting is
 * one-time programmable.
 */

/* Takes control of the interface: saves 1E.0100, 1E.C450, 1E.C451 and
 * 1E.C001 into the slots; with halt 1 holds the PHY processor; sets the
 * interface clock divider. */
ZQ_EXPORT void ZQ_TakeControlOfFLASH(const ZQ_PortHandle *port, uint16_t *saved0100,
				     uint16_t *savedC450, uint16_t *savedC451,
				     uint16_t *savedC001, int halt, uint16_t divider) C_NOEXCEPT;
/* Writes the slots back and releases the interface. */
ZQ_EXPORT void ZQ_ReturnControlOfFLASH(const ZQ_PortHandle *port, const uint16_t *saved0100,
				       const uint16_t *savedC450, const uint16_t *savedC451,
				       const uint16_t *savedC001) C_NOEXCEPT;
/* 0, 203, 205; *rawId (optional) gets the identifier bytes read. */
ZQ_EXPORT ZQ_ReturnCode ZQ_API_DetermineFLASH_Type(const ZQ_PortHandle *port, uint32_t *type,
						   uint32_t *rawId) C_NOEXCEPT;
/* 0, or 206 for types 100 and 101. */
ZQ_EXPORT ZQ_ReturnCode ZQ_API_GetFlashParametersForKnownFLASH(const ZQ_PortHandle *port,
							       uint32_t type,
							       FlashParameters *parameters) C_NOEXCEPT;
ZQ_EXPORT void ZQ_API_SetupFlashCommandWords(const ZQ_PortHandle *port, uint16_t opcode,
					     uint16_t hold, uint16_t write,
					     uint16_t addressBytes, uint16_t dummyBytes,
					     uint16_t dataBytes, uint16_t *word1,
					     uint16_t *word2) C_NOEXCEPT;
/* One flash command and the wait for the part's status: 0, 203, 204. */
ZQ_EXPORT ZQ_ReturnCode ZQ_API_ExecuteNvrOperation(const ZQ_PortHandle *port,
						   const FlashParameters *parameters,
						   uint16_t word1, uint16_t word2,
						   const uint32_t *address) C_NOEXCEPT;
ZQ_EXPORT ZQ_ReturnCode ZQ_API_GetStatusRegister_Common(const ZQ_PortHandle *port,
							uint16_t word1, uint16_t word2,
							uint16_t *status) C_NOEXCEPT;
ZQ_EXPORT ZQ_ReturnCode ZQ_API_GetStatusRegister_16(const ZQ_PortHandle *port,
						    const FlashParameters *parameters,
						    uint16_t *status) C_NOEXCEPT;
ZQ_EXPORT ZQ_ReturnCode ZQ_API_IsPageSizePower2(const ZQ_PortHandle *port,
						const FlashParameters *parameters) C_NOEXCEPT;
ZQ_EXPORT ZQ_ReturnCode ZQ_API_SetPageSizePower2(const ZQ_PortHandle *port,
						 const FlashParameters *parameters) C_NOEXCEPT;
ZQ_EXPORT ZQ_ReturnCode ZQ_API_Erase(const ZQ_PortHandle *port,
				     const FlashParameters *parameters, uint16_t opcode,
				     uint32_t address) C_NOEXCEPT;
ZQ_EXPORT ZQ_ReturnCode ZQ_API_ChipErase(const ZQ_PortHandle *port,
					 const FlashParameters *parameters) C_NOEXCEPT;
/* opcode (optional) replaces the program opcode. */
ZQ_EXPORT ZQ_ReturnCode ZQ_API_ProgramKnownFLASH(const ZQ_PortHandle *port,
						 const FlashParameters *parameters,
						 const uint16_t *opcode, uint32_t start,
						 uint32_t length, const uint8_t *data,
						 uint32_t *written) C_NOEXCEPT;
/* quiet has no effect (the library prints nothing). */
ZQ_EXPORT ZQ_ReturnCode ZQ_API_WriteAndVerifyFlashImageOfKnownFLASH(
	const ZQ_PortHandle *port, uint32_t type, uint32_t length, const uint8_t *image,
	const uint16_t *expectedCrc, int verify, int quiet, int crcCheck) C_NOEXCEPT;
ZQ_EXPORT ZQ_ReturnCode ZQ_API_VerifyFlashImageOfKnownFLASH(const ZQ_PortHandle *port,
							    uint32_t type, uint32_t length,
							    const uint8_t *image,
							    const uint16_t *expectedCrc) C_NOEXCEPT;
/* *size counts the image's 2-byte big-endian CRC trailer; only the bytes
 * before it are written.  On success the PHY processor is restarted. */
ZQ_EXPORT ZQ_ReturnCode ZQ_API_WriteAndVerifyFlashImage(const ZQ_PortHandle *port,
							const uint32_t *size,
							const uint8_t *image) C_NOEXCEPT;
ZQ_EXPORT ZQ_ReturnCode ZQ_API_VerifyFlashImage(const ZQ_PortHandle *port, const uint32_t *size,
						const uint8_t *image) C_NOEXCEPT;
ZQ_EXPORT ZQ_ReturnCode ZQ_API_ReadFlashImage(const ZQ_PortHandle *port, const uint32_t *start,
					      const uint32_t *length, uint8_t *buffer) C_NOEXCEPT;
ZQ_EXPORT ZQ_ReturnCode ZQ_API_ReadFlashImageOfKnownFLASH(const ZQ_PortHandle *port,
							  uint32_t type, uint32_t start,
							  uint32_t length, uint8_t *buffer,
							  uint32_t *count) C_NOEXCEPT;
ZQ_EXPORT ZQ_ReturnCode ZQ_API_GetFlashInformation(const ZQ_PortHandle *port,
						   FlashInformation *info) C_NOEXCEPT;
/* Rewrites [start, start + length) keeping the rest of the erase units it
 * touches.  Refusals (244, 245, 100 when the save buffers cannot be had)
 * come before anything is erased. */
ZQ_EXPORT ZQ_ReturnCode ZQ_API_ModifyKnownFLASH(const ZQ_PortHandle *port, uint32_t type,
						int mode, uint32_t start, uint32_t length,
						const uint8_t *data, uint32_t *written) C_NOEXCEPT;

/* ---- MACsec tables -------------------------------------------------------- */

/*
 * The PHY's MACsec filter, classification, secure-channel (SC), secure-
 * association (SA) and key tables, one entry per Set or Get.  Every record is
 * a row of unsigned 32-bit fields in the entry's bit order; a field holds a
 * value of the table's width for it (higher bits are dropped on Set and 0 on
 * Get).  Keys are written as given and read back as the PHY holds them.
 * Results: 0; 236 the index is beyond the table (nothing accessed); on KESH
 * the code of the first PIF mailbox command that failed (234 or 235; the
 * entry is then partly written, or the record holds 0 in the fields not
 * read); 235 on TARVO, which has no mailbox.  Kinds above 4: 0, no access.
 */
typedef struct ZQ_CTLFRecord {
	uint32_t field[6];
} ZQ_CTLFRecord;
typedef struct ZQ_IngressPreClassRecord {
	uint32_t field[30];
} ZQ_IngressPreClassRecord;
typedef struct ZQ_IngressSCRecord {
	uint32_t field[10];
} ZQ_IngressSCRecord;
typedef struct ZQ_IngressSARecord {
	uint32_t field[8];
} ZQ_IngressSARecord;
/* field[0..7]: the key's eight 32-bit words, the first in entry bits 31:0. */
typedef struct ZQ_IngressSAKeyRecord {
	uint32_t field[9];
} ZQ_IngressSAKeyRecord;
typedef struct ZQ_IngressPostClassRecord {
	uint32_t field[30];
} ZQ_IngressPostClassRecord;
typedef struct ZQ_EgressClassRecord {
	uint32_t field[47];
} ZQ_EgressClassRecord;
typedef struct ZQ_EgressSCRecord {
	uint32_t field[11];
} ZQ_EgressSCRecord;
typedef struct ZQ_EgressSARecord {
	uint32_t field[6];
} ZQ_EgressSARecord;
/* The key's eight 32-bit words. */
typedef struct ZQ_EgressSAKeyRecord {
	uint32_t field[8];
} ZQ_EgressSAKeyRecord;

#define ZQ_MACSEC_RECORD_API(Name, Record)                                                  \
	ZQ_EXPORT ZQ_ReturnCode ZQ_API_Set##Name(const ZQ_PortHandle *port, const Record *record, \
						 uint16_t index) C_NOEXCEPT;                     \
	ZQ_EXPORT ZQ_ReturnCode ZQ_API_Get##Name(const ZQ_PortHandle *port, Record *record,       \
						 uint16_t index) C_NOEXCEPT;

/* Filters 0-23, classification 0-47, SC, SA and key 0-31. */
ZQ_MACSEC_RECORD_API(IngressPreCTLFRecord, ZQ_CTLFRecord)
ZQ_MACSEC_RECORD_API(IngressPreClassRecord, ZQ_IngressPreClassRecord)
ZQ_MACSEC_RECORD_API(IngressSCRecord, ZQ_IngressSCRecord)
ZQ_MACSEC_RECORD_API(IngressSARecord, ZQ_IngressSARecord)
ZQ_MACSEC_RECORD_API(IngressSAKeyRecord, ZQ_IngressSAKeyRecord)
ZQ_MACSEC_RECORD_API(IngressPostClassRecord, ZQ_IngressPostClassRecord)
ZQ_MACSEC_RECORD_API(IngressPostCTLFRecord, ZQ_CTLFRecord)
/* Filter 0-23, classification 0-47, SC, SA and key 0-31. */
ZQ_MACSEC_RECORD_API(EgressCTLFRecord, ZQ_CTLFRecord)
ZQ_MACSEC_RECORD_API(EgressClassRecord, ZQ_EgressClassRecord)
ZQ_MACSEC_RECORD_API(EgressSCRecord, ZQ_EgressSCRecord)
ZQ_MACSEC_RECORD_API(EgressSARecord, ZQ_EgressSARecord)
ZQ_MACSEC_RECORD_API(EgressSAKeyRecord, ZQ_EgressSAKeyRecord)

/* MACsec counters: 64-bit counters as a low then a high 32-bit member.  The
 * SC and SA indexes are 0-31 (236 otherwise); mailbox failures as above.
 * The clears pulse the direction's clear bit and return 0 or 234/235. */
typedef struct ZQ_EgressSCCounters {
	uint32_t counter[8];
} ZQ_EgressSCCounters;
typedef struct ZQ_EgressSACounters {
	uint32_t counter[8];
} ZQ_EgressSACounters;
typedef struct ZQ_EgressCommonCounters {
	uint32_t counter[12];
} ZQ_EgressCommonCounters;
typedef struct ZQ_IngressSACounters {
	uint32_t counter[24];
} ZQ_IngressSACounters;
typedef struct ZQ_IngressCommonCounters {
	uint32_t counter[32];
} ZQ_IngressCommonCounters;
ZQ_EXPORT ZQ_ReturnCode ZQ_API_GetEgressSCCounters(const ZQ_PortHandle *port,
						   ZQ_EgressSCCounters *counters,
						   uint16_t index) C_NOEXCEPT;
ZQ_EXPORT ZQ_ReturnCode ZQ_API_GetEgressSACounters(const ZQ_PortHandle *port,
						   ZQ_EgressSACounters *counters,
						   uint16_t index) C_NOEXCEPT;
ZQ_EXPORT ZQ_ReturnCode ZQ_API_GetEgressCommonCounters(const ZQ_PortHandle *port,
						       ZQ_EgressCommonCounters *counters) C_NOEXCEPT;
ZQ_EXPORT ZQ_ReturnCode ZQ_API_GetIngressSACounters(const ZQ_PortHandle *port,
						    ZQ_IngressSACounters *counters,
						    uint16_t index) C_NOEXCEPT;
ZQ_EXPORT ZQ_ReturnCode ZQ_API_GetIngressCommonCounters(const ZQ_PortHandle *port,
							ZQ_IngressCommonCounters *counters) C_NOEXCEPT;
ZQ_EXPORT ZQ_ReturnCode ZQ_API_ClearEgressCounters(const ZQ_PortHandle *port) C_NOEXCEPT;
ZQ_EXPORT ZQ_ReturnCode ZQ_API_ClearIngressCounters(const ZQ_PortHandle *port) C_NOEXCEPT;

C_API_END

#endif /* MERROWXCVR_H */
