/*
 * libmerrowxcvr: the PHY programming interface library.
 *
 * The library owns no device.  Every function is told which PHY to work on by
 * a caller-owned ZQ_PortHandle and reaches that PHY only through the three
 * hooks below, which the program that loads the library must define under
 * exactly these names (the library leaves them unresolved).  For a handle
 * whose kind is above 4 every register access is skipped: a skipped read
 * yields 0, a skipped write does nothing, and waits are still made.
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

C_API_END

#endif /* MERROWXCVR_H */
