/*
 * libregbridge: the hardware-interface plug-in for PCI network controllers.
 *
 * imagewright loads it by file name ("libregbridge.so") with RTLD_DEEPBIND and
 * looks its functions up by name (include/hw_plugin.h).  The plug-in has no
 * link entry for libbarmap: its pci_* calls resolve against the copy the
 * loading program has already loaded.
 *
 * Adapters
 *   HW_Initialize() finds up to eight PCI functions of the controller vendor
 *   and names each by its address, "%04X-%02X:%02X.%1X" (0000-01:00.0).
 *   HW_OpenAdapter() maps the adapter's BAR 0 and makes it the default
 *   adapter, which the forms without an adapter argument use.
 *
 * Error state
 *   Every HW_* call sets or clears one process-wide error state: a code in
 *   HW_ErrorFlag (0 for none) and a text in HW_ErrorMessage, read with
 *   HW_Fail() and HW_Error().  Getters leave it alone.  Codes:
 *     32 re-initialise, 33 already open, 34 not open, 35 no such adapter or
 *     name, 36 more than eight adapters, 13 out of memory,
 *     41 the function is not supported by this build,
 *     and libbarmap's PCI access codes (3, 4, 5, 7, 11, 12, 14, 20, 21).
 *
 * Register access
 *   Three layers: logged entry points (HW_Read32, HW_API_Read32, ...), the
 *   exported workers ending in _Abstracted (check the adapter, access, keep
 *   the error state) and the register primitives over libbarmap.  Reads
 *   return all ones when they fail; writes return nothing.  8- and 16-bit
 *   accesses are views of the 32-bit register at the offset.
 *
 * Register log
 *   Off at load.  HW_EnableLoggingStdout/Stderr or HW_EnableLogging(stream)
 *   write the column header; then every entry point writes one CSV line
 *   after its access, whatever the outcome.  Only HW_LogMsg flushes.
 *
 * One thread at a time; nothing here takes a lock.
 */
#ifndef REGBRIDGE_H
#define REGBRIDGE_H

#include <stdint.h>
#include <stdio.h>

#include "barmap.h"
#include "c_api.h"

#define HW_MAX_ADAPTERS 8
#define HW_ERROR_MESSAGE_SIZE 200
/* Each adapter name buffer: bytes 0-11 the name, 12 its NUL, 13 the index of
 * the adapter's entry in HW_AdapterList (signed 8-bit), 14 the opened flag. */
#define HW_ADAPTER_NAME_BUFFER 15
#define HW_ADAPTER_NAME_ENTRY 13
#define HW_ADAPTER_NAME_OPENED 14

enum {
	HW_ERR_OUT_OF_MEMORY = 13,
	HW_ERR_REINITIALISE = 32,
	HW_ERR_ALREADY_OPEN = 33,
	HW_ERR_NOT_OPEN = 34,
	HW_ERR_NO_ADAPTER = 35,
	HW_ERR_TOO_MANY_ADAPTERS = 36,
	HW_ERR_NOT_SUPPORTED = 41
};

C_API_BEGIN

/* ---- Adapter table and error state ---------------------------------------*/

extern uint32_t HW_ErrorFlag;
extern char HW_ErrorMessage[HW_ERROR_MESSAGE_SIZE];
/* Eight adapter records while initialised, NULL otherwise. */
extern PciDeviceHandle *HW_AdapterList;

uint32_t HW_Initialize(void) C_NOEXCEPT;
uint32_t HW_NumberOfDevices(void) C_NOEXCEPT;
/* The 8 adapter name buffers; NULL when not initialised.  Slots without an
 * adapter read "FFFF-FF:FF.F". */
char **HW_DeviceList(void) C_NOEXCEPT;
char *HW_Device(uint32_t adapter) C_NOEXCEPT;
char *HW_Device_FullName(uint32_t adapter) C_NOEXCEPT;
char *HW_Device_Revision(uint32_t adapter) C_NOEXCEPT;
uint32_t HW_Open(const char *name) C_NOEXCEPT;
uint32_t HW_OpenAdapter(uint32_t adapter) C_NOEXCEPT;
uint32_t HW_CloseAdapter(uint32_t adapter) C_NOEXCEPT;
void HW_Close(void) C_NOEXCEPT;
uint32_t HW_GetDefaultAdapter(void) C_NOEXCEPT;
uint32_t HW_SetDefaultAdapter(uint32_t adapter) C_NOEXCEPT;
/* The index of the adapter of that exact name; 0 with error 35 when there
 * is none (so success shows only as HW_Fail() == 0). */
uint32_t HW_DeviceNumber(const char *name) C_NOEXCEPT;
uint32_t HW_Fail(void) C_NOEXCEPT;
char *HW_Error(void) C_NOEXCEPT;
void HW_CallException(void) C_NOEXCEPT;
/* 1 when the index names an adapter (open, when must_be_open), else 0 with
 * the error state set naming `caller`. */
uint32_t checkAdapterNumber(uint32_t adapter, uint32_t must_be_open,
			    const char *caller) C_NOEXCEPT;
/* Sets the error state; a NULL format leaves the text empty. */
void setError(uint32_t code, const char *format, ...) C_NOEXCEPT
	__attribute__((format(printf, 2, 3)));

/* ---- MAC register access --------------------------------------------------
 * The port does not select anything in a single access; it goes into the
 * log line. */

int ReadMacRegister32(PciDeviceHandle *handle, uint32_t port, uint32_t reg,
		      uint32_t *value) C_NOEXCEPT;
int ReadMacRegister64(PciDeviceHandle *handle, uint32_t port, uint32_t reg,
		      uint64_t *value) C_NOEXCEPT;
int WriteMacRegister32(PciDeviceHandle *handle, uint32_t port, uint32_t reg,
		       uint32_t value) C_NOEXCEPT;
int WriteMacRegister64(PciDeviceHandle *handle, uint32_t port, uint32_t reg,
		       uint64_t value) C_NOEXCEPT;

uint8_t HW_Read8_Abstracted(uint32_t adapter, uint32_t port, uint32_t reg) C_NOEXCEPT;
uint16_t HW_Read16_Abstracted(uint32_t adapter, uint32_t port, uint32_t reg) C_NOEXCEPT;
uint32_t HW_Read32_Abstracted(uint32_t adapter, uint32_t port, uint32_t reg) C_NOEXCEPT;
uint64_t HW_Read64_Abstracted(uint32_t adapter, uint32_t port, uint32_t reg) C_NOEXCEPT;
void HW_Write8_Abstracted(uint32_t adapter, uint32_t port, uint32_t reg, uint8_t value) C_NOEXCEPT;
void HW_Write16_Abstracted(uint32_t adapter, uint32_t port, uint32_t reg,
			   uint16_t value) C_NOEXCEPT;
void HW_Write32_Abstracted(uint32_t adapter, uint32_t port, uint32_t reg,
			   uint32_t value) C_NOEXCEPT;
void HW_Write64_Abstracted(uint32_t adapter, uint32_t port, uint32_t reg,
			   uint64_t value) C_NOEXCEPT;

uint8_t ZQ_API_Read8_Abstracted(uint32_t port, uint32_t reg) C_NOEXCEPT;
uint16_t ZQ_API_Read16_Abstracted(uint32_t port, uint32_t reg) C_NOEXCEPT;
uint32_t ZQ_API_Read32_Abstracted(uint32_t port, uint32_t reg) C_NOEXCEPT;
uint64_t ZQ_API_Read64_Abstracted(uint32_t port, uint32_t reg) C_NOEXCEPT;
void ZQ_API_Write8_Abstracted(uint32_t port, uint32_t reg, uint8_t value) C_NOEXCEPT;
void ZQ_API_Write16_Abstracted(uint32_t port, uint32_t reg, uint16_t value) C_NOEXCEPT;
void ZQ_API_Write32_Abstracted(uint32_t port, uint32_t reg, uint32_t value) C_NOEXCEPT;
void ZQ_API_Write64_Abstracted(uint32_t port, uint32_t reg, uint64_t value) C_NOEXCEPT;

uint8_t HW_Read8(uint32_t adapter, uint32_t port, uint32_t reg) C_NOEXCEPT;
uint16_t HW_Read16(uint32_t adapter, uint32_t port, uint32_t reg) C_NOEXCEPT;
uint32_t HW_Read32(uint32_t adapter, uint32_t port, uint32_t reg) C_NOEXCEPT;
uint64_t HW_Read64(uint32_t adapter, uint32_t port, uint32_t reg) C_NOEXCEPT;
void HW_Write8(uint32_t adapter, uint32_t port, uint32_t reg, uint8_t value) C_NOEXCEPT;
void HW_Write16(uint32_t adapter, uint32_t port, uint32_t reg, uint16_t value) C_NOEXCEPT;
void HW_Write32(uint32_t adapter, uint32_t port, uint32_t reg, uint32_t value) C_NOEXCEPT;
void HW_Write64(uint32_t adapter, uint32_t port, uint32_t reg, uint64_t value) C_NOEXCEPT;

uint8_t HW_API_Read8(uint32_t port, uint32_t reg) C_NOEXCEPT;
uint16_t HW_API_Read16(uint32_t port, uint32_t reg) C_NOEXCEPT;
uint32_t HW_API_Read32(uint32_t port, uint32_t reg) C_NOEXCEPT;
uint64_t HW_API_Read64(uint32_t port, uint32_t reg) C_NOEXCEPT;
void HW_API_Write8(uint32_t port, uint32_t reg, uint8_t value) C_NOEXCEPT;
void HW_API_Write16(uint32_t port, uint32_t reg, uint16_t value) C_NOEXCEPT;
void HW_API_Write32(uint32_t port, uint32_t reg, uint32_t value) C_NOEXCEPT;
void HW_API_Write64(uint32_t port, uint32_t reg, uint64_t value) C_NOEXCEPT;

/* Print "Warning: Board_...() is called" to standard output; no hardware. */
uint32_t Board_ReadAdapter(uint32_t adapter, uint32_t address) C_NOEXCEPT;
void Board_WriteAdapter(uint32_t adapter, uint32_t address, uint32_t value) C_NOEXCEPT;
uint32_t Board_Read(uint32_t address) C_NOEXCEPT;
void Board_Write(uint32_t address, uint32_t value) C_NOEXCEPT;

/* Maps BAR 4, copies `count` 32-bit words from `offset` on into `buffer`
 * and unmaps it.  A range past the BAR's size, or no buffer, is refused
 * before anything is mapped. */
void HW_Read_BAR4(uint32_t adapter, uint32_t unused, uint32_t *buffer, uint32_t offset,
		  uint32_t count) C_NOEXCEPT;

/* ---- Register access log --------------------------------------------------*/

extern FILE *HW_log;
extern int loggingToFile;

void HW_EnableLoggingStdout(void) C_NOEXCEPT;
void HW_EnableLoggingStderr(void) C_NOEXCEPT;
/* Logs to the caller's stream, which stays the caller's. */
void HW_EnableLogging(FILE *stream) C_NOEXCEPT;
/* Logging off; a non-zero flag closes a caller's stream (never stdout or
 * stderr). */
void HW_DisableLogging(int close_stream) C_NOEXCEPT;
void HW_Logging_Initialize(void) C_NOEXCEPT;
void HW_Logging_WriteColumnHeaders(void) C_NOEXCEPT;
/* One line: the format's output and "\n".  The two ints do not change the
 * output.  Pass literal formats only. */
void HW_Log(int level, int kind, const char *format, ...) C_NOEXCEPT
	__attribute__((format(printf, 3, 4)));
/* One line of text, then the stream is flushed. */
void HW_LogMsg(const char *text) C_NOEXCEPT;

void HW_Logging_MDIOWrite(uint32_t adapter, uint32_t phy, uint32_t mmd, uint32_t reg,
			  uint32_t value) C_NOEXCEPT;
void HW_Logging_MDIORead(uint32_t adapter, uint32_t phy, uint32_t mmd, uint32_t reg,
			 uint32_t value) C_NOEXCEPT;
void HW_Logging_BlockMDIOWrite(uint32_t adapter, uint32_t phy, uint32_t mmd, uint32_t reg,
			       uint32_t value) C_NOEXCEPT;
void HW_Logging_BlockMDIORead(uint32_t adapter, uint32_t phy, uint32_t mmd,
			      uint32_t reg) C_NOEXCEPT;
void HW_Logging_BlockMDIOFetch(uint32_t adapter, uint32_t phy, uint32_t unused1,
			       uint32_t unused2, uint32_t unused3, uint32_t value) C_NOEXCEPT;
void HW_Logging_Write32(uint32_t adapter, uint32_t port, uint32_t reg, uint32_t value) C_NOEXCEPT;
void HW_Logging_Read32(uint32_t adapter, uint32_t port, uint32_t reg, uint32_t value) C_NOEXCEPT;
void HW_Logging_BlockWrite32(uint32_t adapter, uint32_t port, uint32_t reg,
			     uint32_t value) C_NOEXCEPT;
void HW_Logging_BlockRead32(uint32_t adapter, uint32_t port, uint32_t reg) C_NOEXCEPT;
void HW_Logging_BlockFetch32(uint32_t adapter, uint32_t port, uint32_t unused1,
			     uint32_t unused2, uint32_t value) C_NOEXCEPT;
void HW_Logging_Write64(uint32_t adapter, uint32_t port, uint32_t reg, uint64_t value) C_NOEXCEPT;
void HW_Logging_Read64(uint32_t adapter, uint32_t port, uint32_t reg, uint64_t value) C_NOEXCEPT;
void HW_Logging_BlockWrite64(uint32_t adapter, uint32_t port, uint32_t reg,
			     uint64_t value) C_NOEXCEPT;
void HW_Logging_BlockRead64(uint32_t adapter, uint32_t port, uint32_t reg) C_NOEXCEPT;
void HW_Logging_BlockFetch64(uint32_t adapter, uint32_t port, uint32_t unused1,
			     uint32_t unused2, uint64_t value) C_NOEXCEPT;
void HW_Logging_MacConfigSpaceWrite(uint32_t adapter, uint32_t offset, uint32_t mask,
				    uint32_t value) C_NOEXCEPT;
void HW_Logging_MacConfigSpaceRead(uint32_t adapter, uint32_t offset, uint32_t value) C_NOEXCEPT;
void HW_Logging_BlockMacConfigSpaceRead(uint32_t adapter, uint32_t offset) C_NOEXCEPT;
void HW_Logging_BlockMacConfigSpaceWrite(uint32_t adapter, uint32_t offset, uint32_t mask,
					 uint32_t value) C_NOEXCEPT;

/* ---- Not supported by this build -------------------------------------------
 * Exported because the loader requires the names; each sets error 41 with
 * "<name>() is not supported by this plug-in" and returns all ones (reads),
 * 0 or NULL. */
void HW_SetDeviceParameters(uint32_t adapter, uint32_t type, uint32_t word) C_NOEXCEPT;
uint32_t HW_GetDeviceParameters(uint32_t adapter, uint32_t type) C_NOEXCEPT;
void HW_Write(uint32_t adapter, uint32_t phy, uint32_t mmd, uint32_t reg,
	      uint32_t value) C_NOEXCEPT;
uint32_t HW_Read(uint32_t adapter, uint32_t phy, uint32_t mmd, uint32_t reg) C_NOEXCEPT;
void HW_ConfigSpaceWrite(uint32_t adapter, uint32_t offset, uint32_t mask,
			 uint32_t value) C_NOEXCEPT;
uint32_t HW_ConfigSpaceRead(uint32_t adapter, uint32_t offset) C_NOEXCEPT;
/* The MDIO hook contract's forms (include/merrowxcvr.h). */
uint16_t ZQ_API_MDIO_Read(uint32_t phy, uint32_t mmd, uint32_t reg) C_NOEXCEPT;
void ZQ_API_MDIO_Write(uint32_t phy, uint32_t mmd, uint32_t reg, uint32_t value) C_NOEXCEPT;
void ZQ_API_MDIO_BlockWrite(uint32_t phy, uint32_t mmd, uint32_t reg, uint32_t value) C_NOEXCEPT;
void ZQ_API_MDIO_BlockRead(uint32_t phy, uint32_t mmd, uint32_t reg) C_NOEXCEPT;
uint32_t *ZQ_API_MDIO_BlockOperationExecute(uint32_t phy) C_NOEXCEPT;
uint32_t ZQ_API_MDIO_MaxBlockOperations(void) C_NOEXCEPT;

C_API_END

#endif /* REGBRIDGE_H */
