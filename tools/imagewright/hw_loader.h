/*
 * The hardware-interface plug-in loader: opens the plug-in of a device type by
 * file name, resolves its functions into one table, initialises it and closes
 * it again.  The forwarding functions let the rest of the tool (the flash
 * engine among it) call the resolved functions; they may be called only after
 * a successful load.
 */
#ifndef HW_LOADER_H
#define HW_LOADER_H

#include <stdint.h>

#include "c_api.h"
#include "hw_plugin.h"

C_API_BEGIN

/* Device types. */
enum {
	HW_DEVICE_GUESS = 0,
	HW_DEVICE_PCI = 1,
	HW_DEVICE_PX9 = 2,
	HW_DEVICE_BB = 3,
	HW_DEVICE_TCP = 4,
};

/* Loader results besides 0 and the plug-in's own codes. */
enum {
	HW_LOAD_ALREADY_LOADED = 61,     /* (loadTcpServerFunctions: none loaded) */
	HW_LOAD_DLOPEN_FAILED = 62,
	HW_LOAD_MISSING_FUNCTION = 63,
	/* A plug-in call failed while the plug-in's error state held no code. */
	HW_PLUGIN_FAILED_WITHOUT_CODE = 65,
};

#define HW_TABLE_SLOT(name, required) name##_fn name;
/* One slot per plug-in name; empty until resolved. */
typedef struct HW_InterfaceTable {
	HW_PLUGIN_NAMES(HW_TABLE_SLOT)
} HW_InterfaceTable;
typedef struct HW_TcpServerTable {
	HW_PLUGIN_TCP_NAMES(HW_TABLE_SLOT)
} HW_TcpServerTable;
#undef HW_TABLE_SLOT

const HW_InterfaceTable *hwInterfaceTable(void) C_NOEXCEPT;
const HW_TcpServerTable *hwTcpServerTable(void) C_NOEXCEPT;

/* The device type guessed from a device name (1-4). */
int32_t guessDeviceType(const char *device) C_NOEXCEPT;
/* The plug-in file name of a device type 1-4, NULL for any other. */
const char *pluginFileName(int32_t type) C_NOEXCEPT;

/* A type of 1-4 at *type is used as given; anything else (or no type) is
 * guessed from the name and written back.  0 or a code, message printed. */
int32_t loadInterfaceLibraryForDevice(const char *device, int32_t *type) C_NOEXCEPT;
int32_t loadInterfaceLibrary(const char *file, int skipInitialize) C_NOEXCEPT;
int32_t loadTcpServerFunctions(void) C_NOEXCEPT;
void unloadInterfaceLibrary(void) C_NOEXCEPT;
/* The plug-in's HW_Fail code, or HW_PLUGIN_FAILED_WITHOUT_CODE when it has
 * none although the call it follows failed. */
int32_t pluginFailureCode(void) C_NOEXCEPT;

void apiWrite32(uint32_t port, uint32_t reg, uint32_t value) C_NOEXCEPT;
uint32_t apiRead32(uint32_t port, uint32_t reg) C_NOEXCEPT;
void apiMdioWrite(uint32_t phy, uint32_t mmd, uint32_t reg, uint32_t value) C_NOEXCEPT;
uint32_t apiMdioRead(uint32_t phy, uint32_t mmd, uint32_t reg) C_NOEXCEPT;
void apiMdioBlockWrite(uint32_t phy, uint32_t mmd, uint32_t reg, uint32_t value) C_NOEXCEPT;
void apiMdioBlockRead(uint32_t phy, uint32_t mmd, uint32_t reg) C_NOEXCEPT;
uint32_t *apiMdioBlockOperationExecute(uint32_t phy) C_NOEXCEPT;
uint32_t apiMdioMaxBlockOperations(void) C_NOEXCEPT;

C_API_END

#endif /* HW_LOADER_H */
