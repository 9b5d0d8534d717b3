/*
 * Types shared by the PHY programming library and the flash tool: the port
 * handle, the device kinds and the PHY result codes (one integer space used by
 * both; 203 to 210 are the flash results the flash tool prints).
 */
#ifndef ZQ_TYPES_H
#define ZQ_TYPES_H

#include <stdint.h>

#include "c_api.h"

C_API_BEGIN

/* Device kinds: 0-4 the PHY families reached over MDIO, 5 and 6 the MAC's
 * flash interfaces (flash tool only). */
typedef enum ZQ_DeviceFamily {
	ZQ_TARVO = 0,
	ZQ_KESH = 1,
	ZQ_ULMA = 2,
	ZQ_PIRN = 3,
	ZQ_DOVA = 4,
	ZQ_MAC_FLASH_5 = 5,
	ZQ_MAC_FLASH_6 = 6,
} ZQ_DeviceFamily;

/* Caller-owned; passed by pointer first to every ZQ_API_* function. */
typedef struct ZQ_PortHandle {
	uint32_t kind;       /* a ZQ_DeviceFamily value */
	uint32_t phyAddress; /* MDIO address, or the plug-in port for kinds 5 and 6 */
} ZQ_PortHandle;

typedef int32_t ZQ_ReturnCode;

enum {
	ZQ_SUCCESS = 0,
	ZQ_FAILED = 100,                    /* failed, or does not apply */
	ZQ_BUSY_TIMEOUT = 101,              /* 1E.C831 bit 15 stayed set */
	ZQ_FLASH_STATUS_REACHED = 200,      /* internal to the flash engine */
	ZQ_FLASH_INTERFACE_READY = 201,     /* internal to the flash engine */
	ZQ_FLASH_PAGE_NOT_POWER2 = 202,
	ZQ_FLASH_INTERFACE_TIMEOUT = 203,
	ZQ_FLASH_TIMEOUT = 204,
	ZQ_FLASH_NOT_PRESENT = 205,
	ZQ_FLASH_TYPE_UNUSABLE = 206,
	ZQ_IMAGE_CRC_FAILED = 207,
	ZQ_IMAGE_TOO_LARGE = 208,
	ZQ_FLASH_VERIFY_FAILED = 209,
	ZQ_FLASH_NEEDS_POWER_CYCLE = 210,
	ZQ_BOOT_PROV_ADDRESS = 211,
	ZQ_BOOT_GANG_MISMATCH = 212,
	ZQ_BOOT_CRC_MISMATCH = 213,
	ZQ_LOOPBACK_UNAVAILABLE = 214,
	ZQ_TRACE_FREEZE_TIMEOUT = 215,
	ZQ_TRACE_RELEASE_TIMEOUT = 216,
	ZQ_CABLE_DIAG_IN_PROGRESS = 217,
	ZQ_CABLE_DIAG_NO_RESULTS = 218,
	ZQ_CABLE_DIAG_ALL_FETCHED = 220,
	ZQ_CABLE_DIAG_BAD_LENGTH = 221,
	ZQ_CABLE_DIAG_WRONG_PART = 222,
	ZQ_CABLE_DIAG_PART1_STORED = 224,
	ZQ_CABLE_DIAG_PART2_STORED = 225,
	ZQ_CABLE_DIAG_PART3_STORED = 226,
	ZQ_NOISE_MODE_MISMATCH = 227,
	ZQ_BOOT_PROV_TABLE_FIT = 228,
	ZQ_EYE_NO_MODE_FACTOR = 229,
	ZQ_EYE_SCALE_ZERO = 230,
	ZQ_EYE_TIMEOUT = 231,
	ZQ_EYE_BAD_LANE = 232,
	ZQ_EYE_BAD_COORDINATE = 233,
	ZQ_PIF_ERROR = 234,
	ZQ_PIF_TIMEOUT = 235,
	ZQ_MACSEC_BAD_INDEX = 236,
	ZQ_TXPHASE_NO_ROOM = 237,
	ZQ_TXPHASE_BAD_STATE = 238,
	ZQ_TXPHASE_CHECK_WRITE = 239,
	ZQ_TXPHASE_STEP_MISMATCH = 241,
	ZQ_TXPHASE_LINK_DOWN = 242,
	ZQ_MODIFY_START_BEYOND_END = 244,
	ZQ_MODIFY_PARTIAL_BLOCK = 245,
};

C_API_END

#endif /* ZQ_TYPES_H */
