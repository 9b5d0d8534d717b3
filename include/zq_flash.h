/*
 * The SPI flash engine of imagewright over the MAC flash interface.  Every
 * operation takes the flash target first (a ZQ_PortHandle of kind 5 or 6
 * whose phyAddress is the plug-in port); for any other kind a register write
 * does nothing and a register read yields 0.
 *
 * Results are the PHY result codes of zq_types.h: 0 success, 203 interface
 * time-out, 204 flash time-out, 205 no part, 206 unusable part type, 207 image
 * CRC, 208 image too large, 209 read-back differs, 210 power cycle needed,
 * 244/245 modify refused.  Messages go to standard output.
 */
#ifndef ZQ_FLASH_H
#define ZQ_FLASH_H

#include <stdint.h>

#include "c_api.h"
#include "zq_flash_types.h"
#include "zq_types.h"

C_API_BEGIN

/* ---- register back end ------------------------------------------------ */

/* REG is the MAC register's offset (0x0100 command, 0x0104 programmed-data
 * CRC, 0x0108 address, 0x010C data, ...); 0x4000108 and 0x400010C name the
 * upper halves of 0x0108 and 0x010C.  A port of 128 or more reads 0xFFFFFFFF
 * and ignores writes. */
uint32_t flashRegRead(uint32_t port, uint32_t reg) C_NOEXCEPT;
void flashRegWrite(uint32_t port, uint32_t reg, uint32_t value) C_NOEXCEPT;
/* 201 ready, 203 busy for 2 s. */
ZQ_ReturnCode waitInterfaceReady(const ZQ_PortHandle *target) C_NOEXCEPT;
/* 200 ready, 203 interface time-out, 204 part time-out. */
ZQ_ReturnCode waitFlashStatus(const ZQ_PortHandle *target,
			      const FlashParameters *parameters) C_NOEXCEPT;
void ZQ_TakeControlOfFLASH(const ZQ_PortHandle *target, uint16_t *saved0100,
			   uint16_t *saved0530, uint16_t *saved0534, uint16_t *saved0404,
			   int halt, uint16_t divider) C_NOEXCEPT;
void ZQ_ReturnControlOfFLASH(const ZQ_PortHandle *target, const uint16_t *saved0100,
			     const uint16_t *saved0530, const uint16_t *saved0534,
			     const uint16_t *saved0404) C_NOEXCEPT;
void resetFlashInterface(const ZQ_PortHandle *target) C_NOEXCEPT;
void ZQ_API_SetupFlashCommandWords(const ZQ_PortHandle *target, uint16_t opcode, uint16_t hold,
				   uint16_t write, uint16_t addressBytes, uint16_t dummyBytes,
				   uint16_t dataBytes, uint16_t *word1,
				   uint16_t *word2) C_NOEXCEPT;
ZQ_ReturnCode ZQ_API_ExecuteNvrOperation(const ZQ_PortHandle *target,
					 const FlashParameters *parameters, uint16_t word1,
					 uint16_t word2, const uint32_t *address) C_NOEXCEPT;
/* Monotonic time in 100 ns ticks. */
uint64_t flashTicks(void) C_NOEXCEPT;
void busyWaitTicks(uint64_t ticks) C_NOEXCEPT;
void sleepMilliseconds(int milliseconds) C_NOEXCEPT;
void flashLog(const char *format, ...) C_NOEXCEPT __attribute__((format(printf, 1, 2)));

/* ---- detection and parameters ----------------------------------------- */

ZQ_ReturnCode ZQ_API_DetermineFLASH_Type(const ZQ_PortHandle *target, uint32_t *type,
					 uint32_t *rawId) C_NOEXCEPT;
uint32_t readSfdpDword(const ZQ_PortHandle *target, uint32_t address) C_NOEXCEPT;
ZQ_ReturnCode detectFlashType(const ZQ_PortHandle *target, uint32_t *type) C_NOEXCEPT;
ZQ_ReturnCode ZQ_API_GetFlashParametersForKnownFLASH(const ZQ_PortHandle *target, uint32_t type,
						     FlashParameters *parameters) C_NOEXCEPT;
void sfdpFlashParameters(const ZQ_PortHandle *target, FlashParameters *parameters) C_NOEXCEPT;

/* ---- erase, program, page size ---------------------------------------- */

ZQ_ReturnCode ZQ_API_GetStatusRegister_Common(const ZQ_PortHandle *target, uint16_t word1,
					      uint16_t word2, uint16_t *status) C_NOEXCEPT;
ZQ_ReturnCode ZQ_API_GetStatusRegister_16(const ZQ_PortHandle *target,
					  const FlashParameters *parameters,
					  uint16_t *status) C_NOEXCEPT;
ZQ_ReturnCode ZQ_API_IsPageSizePower2(const ZQ_PortHandle *target,
				      const FlashParameters *parameters) C_NOEXCEPT;
ZQ_ReturnCode ZQ_API_SetPageSizePower2(const ZQ_PortHandle *target,
				       const FlashParameters *parameters) C_NOEXCEPT;
ZQ_ReturnCode eraseCommand(const ZQ_PortHandle *target, const FlashParameters *parameters,
			   uint16_t word1, uint16_t word2, uint32_t address) C_NOEXCEPT;
ZQ_ReturnCode ZQ_API_Erase(const ZQ_PortHandle *target, const FlashParameters *parameters,
			   uint16_t opcode, uint32_t address) C_NOEXCEPT;
ZQ_ReturnCode ZQ_API_ChipErase(const ZQ_PortHandle *target,
			       const FlashParameters *parameters) C_NOEXCEPT;
ZQ_ReturnCode ZQ_API_ProgramKnownFLASH(const ZQ_PortHandle *target,
				       const FlashParameters *parameters, const uint16_t *opcode,
				       uint32_t start, uint32_t length, const uint8_t *data,
				       uint32_t *written) C_NOEXCEPT;

/* ---- image burn and verify -------------------------------------------- */

/* CRC-16/XMODEM of bytes [start, end); 0 when start >= end. */
uint16_t crc16Bytes(const uint8_t *data, uint32_t start, uint32_t end) C_NOEXCEPT;
/* The same CRC over the little-endian 32-bit words from start/4 to end/4,
 * each fed most significant byte first. */
uint16_t crc16Words(const uint8_t *data, uint32_t start, uint32_t end) C_NOEXCEPT;
/* 1 when the NCB block inside the SIZE bytes at IMAGE is intact, else 0 (also
 * when the block does not fit inside them, or when its end offset does not
 * cover its own 10-byte header). */
int checkNcbCrc(const uint8_t *image, uint32_t size) C_NOEXCEPT;
/* *size counts the 2-byte big-endian CRC trailer. */
ZQ_ReturnCode burnImage(const ZQ_PortHandle *target, uint32_t *size, const uint8_t *image,
			uint16_t divider, int flag) C_NOEXCEPT;
ZQ_ReturnCode ZQ_API_WriteAndVerifyFlashImageOfKnownFLASH(
	const ZQ_PortHandle *target, uint32_t type, uint32_t length, const uint8_t *image,
	const uint16_t *expectedCrc, int verify, int quiet, int crcCheck) C_NOEXCEPT;
int checkMailboxCrc(const uint8_t *image, uint32_t length,
		    const ZQ_PortHandle *target) C_NOEXCEPT;
ZQ_ReturnCode ZQ_API_VerifyFlashImageOfKnownFLASH(const ZQ_PortHandle *target, uint32_t type,
						  uint32_t length, const uint8_t *image,
						  const uint16_t *expectedCrc,
						  int quiet) C_NOEXCEPT;

/* ---- read, information, modify, ranges -------------------------------- */

ZQ_ReturnCode ZQ_API_WriteAndVerifyFlashImage(const ZQ_PortHandle *target, uint32_t *size,
					      const uint8_t *image) C_NOEXCEPT;
ZQ_ReturnCode ZQ_API_VerifyFlashImage(const ZQ_PortHandle *target, uint32_t *size,
				      const uint8_t *image) C_NOEXCEPT;
ZQ_ReturnCode ZQ_API_ReadFlashImage(const ZQ_PortHandle *target, uint32_t *start,
				    uint32_t *length, uint8_t *buffer) C_NOEXCEPT;
ZQ_ReturnCode ZQ_API_ReadFlashImageOfKnownFLASH(const ZQ_PortHandle *target, uint32_t type,
						uint32_t start, uint32_t length, uint8_t *buffer,
						uint32_t *count, int quiet) C_NOEXCEPT;
ZQ_ReturnCode ZQ_API_GetFlashInformation(const ZQ_PortHandle *target,
					 FlashInformation *info) C_NOEXCEPT;
/* Rewrites [start, start + length) keeping the rest of the part, then reads
 * the range back: 209 when it differs, *written then counting the bytes from
 * start that hold the data.  On an AT45 part: 202 in 264/528-byte pages
 * (nothing written); mode 1 rewrites each page through the buffer (53h, 82h);
 * mode 0 on an AT45DB041D, which has no 02h, gives 206. */
ZQ_ReturnCode ZQ_API_ModifyKnownFLASH(const ZQ_PortHandle *target, uint32_t type, int mode,
				      uint32_t start, uint32_t length, const uint8_t *data,
				      uint32_t *written) C_NOEXCEPT;
/* Leaves [from, to) erased and keeps the other bytes of the smallest erase
 * units it touches: they are saved, the units erased, and the bytes
 * programmed back (with *opcode for the part's program opcode when given) and
 * read back (209).  Nothing is done when from >= to; 245 for a part without
 * that unit; 244, nothing touched, when the units reach past the part. */
ZQ_ReturnCode modifyKeepSectors(const ZQ_PortHandle *target, const FlashParameters *parameters,
				const uint16_t *opcode, uint32_t from, uint32_t to) C_NOEXCEPT;
/* Takes control (processor left running) and detects; call flashClose also
 * after a failure. */
ZQ_ReturnCode flashOpen(FlashContext *context, uint32_t kind, uint32_t port) C_NOEXCEPT;
void flashClose(FlashContext *context) C_NOEXCEPT;
/* Erases from the first sector boundary at or after start, so no byte
 * before start is erased (ZQ_API_ModifyKnownFLASH keeps such neighbours):
 * the blocks wholly inside [start, start + length), and the sectors from
 * *first up to them and after them up to the last sector boundary before
 * the end; with no whole block inside, every sector from *first that starts
 * before the end (the last may reach past it).  The erased bytes are read
 * back: *erased counts them (on 209, those from *first that read erased).
 * A part without the small erase unit erases only what its block or chip
 * erase covers exactly, else 245.  An AT45 part in 264/528-byte pages gives
 * 202.  flashProgramRange reads its range back too (209). */
ZQ_ReturnCode flashEraseRange(uint32_t start, uint32_t length, uint32_t *first,
			      uint32_t *erased, FlashContext *context) C_NOEXCEPT;
ZQ_ReturnCode flashProgramRange(uint32_t start, const uint8_t *data, uint32_t length,
				FlashContext *context) C_NOEXCEPT;
ZQ_ReturnCode flashReadRange(uint32_t start, uint8_t *buffer, uint32_t length,
			     FlashContext *context) C_NOEXCEPT;

C_API_END

#endif /* ZQ_FLASH_H */
