/*
 * Records of the SPI flash engine, shared by both of its builds (imagewright
 * over the MAC flash interface, the PHY library over the NVR interface): the
 * per-part parameter record, the flash information and the flash context.
 */
#ifndef ZQ_FLASH_TYPES_H
#define ZQ_FLASH_TYPES_H

#include <stdint.h>

#include "c_api.h"
#include "zq_types.h"

C_API_BEGIN

/* Part types: 0 to 21 the named parts, and these. */
enum {
	ZQ_FLASH_TYPE_SFDP = 90,      /* described by its SFDP table */
	ZQ_FLASH_TYPE_NO_FLASH = 100, /* no flash reachable on this PHY */
	ZQ_FLASH_TYPE_UNKNOWN = 101,  /* a part that was not identified */
};

/* Per-part record; field order and widths are fixed (a peer exports it).
 * Command words: word 1 goes to the command register (bits 7:0 opcode, bit 10
 * hold, bit 14 write, bit 15 start), word 2 to the transfer count register
 * (bits 1:0 address bytes, 6:4 dummy bytes, 10:8 data bytes). */
typedef struct FlashParameters {
	uint32_t type;
	uint16_t chipEraseOpcode;
	uint16_t writeEnableOpcode;  /* the enable sent before a status write */
	uint16_t writeStatusOpcode;
	uint16_t statusValue;        /* written to clear the protection bits */
	uint16_t readStatusOpcode;
	uint16_t readyMask;
	uint16_t readyPolarity;      /* 0: ready when masked bits clear; 1: when any set */
	uint16_t readOpcode;
	uint16_t programOpcode;
	uint16_t erase1Opcode;       /* smallest unit first; 0 or 0xFF = none */
	uint16_t erase2Opcode;
	uint16_t erase3Opcode;
	uint16_t pageSize;
	uint16_t pageBufferPart;     /* 1 for DataFlash parts */
	uint16_t erase1Pages;        /* unit sizes in pages; 0 = none */
	uint16_t erase2Pages;
	uint16_t erase3Pages;
	uint16_t timeoutSeconds;
	uint16_t writeEnableWord1, writeEnableWord2;
	uint16_t chipEraseWord1, chipEraseWord2;
	uint16_t writeStatusWord1, writeStatusWord2;
	uint16_t readStatusWord1, readStatusWord2;
	uint16_t readWord1, readWord2;
	uint16_t readBurstWord1, readBurstWord2;
	uint16_t programBurstWord1, programBurstWord2;
	uint16_t readByteWord1, readByteWord2;
	uint16_t programLastWord;          /* no start bit */
	uint16_t programLastStartWord;
	uint16_t pageSizeSwitchWord1, pageSizeSwitchWord2;
	uint32_t capacity;                 /* bytes */
} FlashParameters;

typedef struct FlashInformation {
	uint32_t type;
	uint32_t imagePresent;   /* 1 when the version block holds a byte other than 0xFF */
	char versionText[61];
	char versionTextEnd;     /* 0 when versionText holds no 0 */
	uint8_t version[3];      /* version block bytes 0x3E, 0x3F, 0x3D */
} FlashInformation;

/* Caller-owned state of an open flash (flashOpen .. flashClose). */
typedef struct FlashContext {
	ZQ_PortHandle handle;
	uint32_t open;
	uint32_t type;
	FlashParameters parameters;
	uint32_t rawId;
	uint16_t saved0100, saved0530, saved0534, saved0404;
} FlashContext;

C_API_END

#endif /* ZQ_FLASH_TYPES_H */
