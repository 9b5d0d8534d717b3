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
 *     30 MDIO semaphore not acquired, 31 MDIO busy, 1 and 3 an incomplete
 *     MDIO descriptor set, 37 block queue full, 38 configuration offset
 *     above 0xFFF, 39 a PHY mailbox did not complete a request,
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
	HW_ERR_MDIO_SEMAPHORE = 30,
	HW_ERR_MDIO_BUSY = 31,
	HW_ERR_QUEUE_FULL = 37,
	HW_ERR_BAD_OFFSET = 38,
	HW_ERR_MAILBOX = 39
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

/* ---- MDIO over the MAC's MDIO engine ---------------------------------------
 * One table of field descriptors for the whole library (every adapter uses
 * it), set to the defaults by every successful HW_OpenAdapter and changed
 * with HW_SetDeviceParameters.  Parameter word: bits 30:28 value, 27:25
 * mask, 24:20 shift, 19:0 MAC register (0: the descriptor is absent).
 * Type 17 is the time limit of every field wait: low half x high half x
 * 1000 microseconds. */
typedef struct MdioFieldDescriptor {
	uint32_t fieldMask;
	uint32_t fieldValue;
	uint32_t fieldShift;
	uint32_t macRegister;
} MdioFieldDescriptor;

/* Engine codes of MdioReadData / MdioWriteData. */
enum {
	MDIO_DONE = 0,
	MDIO_INCOMPLETE = 1,
	MDIO_TIMEOUT = 2,
	MDIO_NO_ENABLE = 3,
	MDIO_NO_SEMAPHORE = 4
};

void HW_SetDeviceParameters(uint32_t adapter, uint32_t type, uint32_t word) C_NOEXCEPT;
uint32_t HW_GetDeviceParameters(uint32_t adapter, uint32_t type) C_NOEXCEPT;
void SetMdioDeviceParameters(PciDeviceHandle *handle, uint32_t type, uint32_t word) C_NOEXCEPT;
uint32_t GetMdioParameter(PciDeviceHandle *handle, uint32_t type) C_NOEXCEPT;
void SetDefaultMdioParameters(uint32_t adapter) C_NOEXCEPT;
/* Read-modify-write of the descriptor's field (the value confined to the
 * field); returns the field's old value.  An absent descriptor is not
 * written. */
uint32_t MdioWriteField(PciDeviceHandle *handle, const MdioFieldDescriptor *field) C_NOEXCEPT;
/* 0 once the field reads its value, 2 when the time limit ran out. */
uint32_t MdioWaitField(PciDeviceHandle *handle, const MdioFieldDescriptor *field) C_NOEXCEPT;
uint32_t MdioReadData(PciDeviceHandle *handle, uint32_t phy, uint32_t mmd, uint32_t reg,
		      uint32_t *result) C_NOEXCEPT;
uint32_t MdioWriteData(PciDeviceHandle *handle, uint32_t phy, uint32_t mmd, uint32_t reg,
		       uint32_t data) C_NOEXCEPT;
/* 0, 31 (busy), 30 (semaphore) with the error state set, or the engine's
 * code 1, 3 or a libbarmap code with the error state clear.  An adapter
 * index that names no adapter gives 35 (or 34) with the error state set. */
uint32_t ReadPhyRegister16(uint32_t adapter, uint32_t phy, uint32_t mmd, uint32_t reg,
			   uint16_t *value) C_NOEXCEPT;
uint32_t WritePhyRegister16(uint32_t adapter, uint32_t phy, uint32_t mmd, uint32_t reg,
			    uint16_t value) C_NOEXCEPT;
uint16_t HW_Read_Abstracted(uint32_t adapter, uint32_t phy, uint32_t mmd, uint32_t reg) C_NOEXCEPT;
void HW_Write_Abstracted(uint32_t adapter, uint32_t phy, uint32_t mmd, uint32_t reg,
			 uint32_t value) C_NOEXCEPT;
uint16_t ZQ_API_MDIO_Read_Abstracted(uint32_t phy, uint32_t mmd, uint32_t reg) C_NOEXCEPT;
void ZQ_API_MDIO_Write_Abstracted(uint32_t phy, uint32_t mmd, uint32_t reg,
				  uint32_t value) C_NOEXCEPT;
/* MMD 10 and 28 are not reached this way: 0 (read), nothing done, nothing
 * logged, error state untouched. */
uint32_t HW_Read(uint32_t adapter, uint32_t phy, uint32_t mmd, uint32_t reg) C_NOEXCEPT;
void HW_Write(uint32_t adapter, uint32_t phy, uint32_t mmd, uint32_t reg,
	      uint32_t value) C_NOEXCEPT;
/* The real-time clock in microseconds. */
uint64_t getTimeUs(void) C_NOEXCEPT;

/* ---- PHY register delegation, PIF mailbox, PHY memory window --------------
 * ZQ_API_MDIO_Read/Write (the MDIO hook contract's names, on the default
 * adapter; a read's 16-bit value comes in a 32-bit result):
 * MMD 28, and reads of the NEC and DEC registers of MMD 0x1F, go through the
 * PHY's PIF mailbox (1E.C47C-C47F); MMD 10 is the PHY processor's memory at
 * 0x3FFE0480 + 2 x register, through the memory mailbox (1E.0200-0205);
 * everything else is a direct MDIO access.  A mailbox that does not complete
 * sets error 39; the read then returns 0xFFFF. */
extern uint32_t Default_PHY_ID;
uint32_t ZQ_API_MDIO_Read(uint32_t phy, uint32_t mmd, uint32_t reg) C_NOEXCEPT;
void ZQ_API_MDIO_Write(uint32_t phy, uint32_t mmd, uint32_t reg, uint32_t value) C_NOEXCEPT;
uint32_t isNECRegister(uint32_t mmd, uint32_t reg) C_NOEXCEPT;
uint32_t isDECRegister(uint32_t mmd, uint32_t reg) C_NOEXCEPT;
uint32_t isKestrinListRegister(uint32_t mmd, uint32_t reg) C_NOEXCEPT;
uint32_t shouldDelegateRead(uint32_t mmd, uint32_t reg) C_NOEXCEPT;
uint32_t shouldDelegateWrite(uint32_t mmd, uint32_t reg) C_NOEXCEPT;
uint32_t shouldDelegateRead32(uint32_t port, uint32_t reg) C_NOEXCEPT;
uint32_t shouldDelegateWrite32(uint32_t port, uint32_t reg) C_NOEXCEPT;
uint32_t shouldDelegateRead64(uint32_t port, uint32_t reg) C_NOEXCEPT;
uint32_t shouldDelegateWrite64(uint32_t port, uint32_t reg) C_NOEXCEPT;
uint32_t HW_GetDefault_PHY_ID(void) C_NOEXCEPT;
void HW_SetDefault_PHY_ID(uint32_t phy) C_NOEXCEPT;
uint32_t ZQ_API_MDIO_Read_Default_PHY_ID(uint32_t mmd, uint32_t reg) C_NOEXCEPT;
uint32_t HW_Read_Default_PHY_ID(uint32_t mmd, uint32_t reg) C_NOEXCEPT;
void ZQ_API_MDIO_Write_Default_PHY_ID(uint32_t mmd, uint32_t reg, uint32_t value) C_NOEXCEPT;
void HW_Write_Default_PHY_ID(uint32_t mmd, uint32_t reg, uint32_t value) C_NOEXCEPT;

/* ---- Block operation queues ---------------------------------------------------
 * Each adapter has 64 queues of 512 operations: MDIO and MAC-register
 * operations go to queue (PHY address or port) & 0x3F, configuration-space
 * operations to queue 0.  An execution runs one queue in order, empties it
 * and returns the library's result array (one value per read), or NULL
 * when an entry failed (the queue is then kept as it was). */
#define HW_BLOCK_QUEUES 64
#define HW_BLOCK_QUEUE_ENTRIES 512
typedef struct BlockOperation {
	uint32_t operation; /* bit 31 write; bits 7:0 kind: 0 MDIO, 1 MAC, 2 config */
	uint32_t address;   /* MDIO: MMD << 16 | register */
	uint32_t value;
	uint32_t mask;
} BlockOperation;

void ZQ_API_MDIO_BlockWrite(uint32_t phy, uint32_t mmd, uint32_t reg, uint32_t value) C_NOEXCEPT;
void ZQ_API_MDIO_BlockRead(uint32_t phy, uint32_t mmd, uint32_t reg) C_NOEXCEPT;
void HW_BlockWrite(uint32_t phy, uint32_t mmd, uint32_t reg, uint32_t value) C_NOEXCEPT;
void HW_BlockRead(uint32_t phy, uint32_t mmd, uint32_t reg) C_NOEXCEPT;
void HW_BlockWriteAdapter(uint32_t adapter, uint32_t phy, uint32_t mmd, uint32_t reg,
			  uint32_t value) C_NOEXCEPT;
void HW_BlockReadAdapter(uint32_t adapter, uint32_t phy, uint32_t mmd, uint32_t reg) C_NOEXCEPT;
void HW_BlockWriteAdapter_Abstracted(uint32_t adapter, uint32_t phy, uint32_t mmd, uint32_t reg,
				     uint32_t value) C_NOEXCEPT;
void HW_BlockReadAdapter_Abstracted(uint32_t adapter, uint32_t phy, uint32_t mmd,
				    uint32_t reg) C_NOEXCEPT;
void ZQ_API_MDIO_BlockWrite_Abstracted(uint32_t phy, uint32_t mmd, uint32_t reg,
				       uint32_t value) C_NOEXCEPT;
void HW_BlockWrite_Abstracted(uint32_t phy, uint32_t mmd, uint32_t reg, uint32_t value) C_NOEXCEPT;
void ZQ_API_MDIO_BlockRead_Abstracted(uint32_t phy, uint32_t mmd, uint32_t reg) C_NOEXCEPT;
void HW_BlockRead_Abstracted(uint32_t phy, uint32_t mmd, uint32_t reg) C_NOEXCEPT;

void HW_BlockRead32Adapter(uint32_t adapter, uint32_t port, uint32_t reg) C_NOEXCEPT;
void HW_BlockWrite32Adapter(uint32_t adapter, uint32_t port, uint32_t reg, uint32_t value) C_NOEXCEPT;
void HW_BlockRead64Adapter(uint32_t adapter, uint32_t port, uint32_t reg) C_NOEXCEPT;
/* Queues a 32-bit write of bits 31:0 of the value. */
void HW_BlockWrite64Adapter(uint32_t adapter, uint32_t port, uint32_t reg, uint64_t value) C_NOEXCEPT;
void HW_BlockRead32(uint32_t port, uint32_t reg) C_NOEXCEPT;
void HW_BlockWrite32(uint32_t port, uint32_t reg, uint32_t value) C_NOEXCEPT;
void HW_BlockRead64(uint32_t port, uint32_t reg) C_NOEXCEPT;
void HW_BlockWrite64(uint32_t port, uint32_t reg, uint64_t value) C_NOEXCEPT;
void ZQ_API_BlockRead32(uint32_t port, uint32_t reg) C_NOEXCEPT;
void ZQ_API_BlockWrite32(uint32_t port, uint32_t reg, uint32_t value) C_NOEXCEPT;
void ZQ_API_BlockRead64(uint32_t port, uint32_t reg) C_NOEXCEPT;
void ZQ_API_BlockWrite64(uint32_t port, uint32_t reg, uint64_t value) C_NOEXCEPT;
void HW_BlockRead32Adapter_Abstracted(uint32_t adapter, uint32_t port, uint32_t reg) C_NOEXCEPT;
void HW_BlockWrite32Adapter_Abstracted(uint32_t adapter, uint32_t port, uint32_t reg,
				       uint32_t value) C_NOEXCEPT;
void HW_BlockRead64Adapter_Abstracted(uint32_t adapter, uint32_t port, uint32_t reg) C_NOEXCEPT;
void HW_BlockWrite64Adapter_Abstracted(uint32_t adapter, uint32_t port, uint32_t reg,
				       uint64_t value) C_NOEXCEPT;
void HW_BlockRead32_Abstracted(uint32_t port, uint32_t reg) C_NOEXCEPT;
void HW_BlockWrite32_Abstracted(uint32_t port, uint32_t reg, uint32_t value) C_NOEXCEPT;
void HW_BlockRead64_Abstracted(uint32_t port, uint32_t reg) C_NOEXCEPT;
void HW_BlockWrite64_Abstracted(uint32_t port, uint32_t reg, uint64_t value) C_NOEXCEPT;
void ZQ_API_BlockRead32_Abstracted(uint32_t port, uint32_t reg) C_NOEXCEPT;
void ZQ_API_BlockWrite32_Abstracted(uint32_t port, uint32_t reg, uint32_t value) C_NOEXCEPT;
void ZQ_API_BlockRead64_Abstracted(uint32_t port, uint32_t reg) C_NOEXCEPT;
void ZQ_API_BlockWrite64_Abstracted(uint32_t port, uint32_t reg, uint64_t value) C_NOEXCEPT;

void ZQ_API_MDIO_BlockRead_Default_PHY_ID(uint32_t mmd, uint32_t reg) C_NOEXCEPT;
void ZQ_API_MDIO_BlockWrite_Default_PHY_ID(uint32_t mmd, uint32_t reg, uint32_t value) C_NOEXCEPT;
void HW_BlockRead_Default_PHY_ID(uint32_t mmd, uint32_t reg) C_NOEXCEPT;
void HW_BlockWrite_Default_PHY_ID(uint32_t mmd, uint32_t reg, uint32_t value) C_NOEXCEPT;

void HW_BlockConfigSpaceRead(uint32_t offset) C_NOEXCEPT;
void HW_BlockConfigSpaceWrite(uint32_t offset, uint32_t mask, uint32_t value) C_NOEXCEPT;
void HW_BlockConfigSpaceReadAdapter(uint32_t adapter, uint32_t offset) C_NOEXCEPT;
void HW_BlockConfigSpaceWriteAdapter(uint32_t adapter, uint32_t offset, uint32_t mask,
				     uint32_t value) C_NOEXCEPT;
void HW_BlockConfigSpaceReadAdapter_Abstracted(uint32_t adapter, uint32_t offset) C_NOEXCEPT;
void HW_BlockConfigSpaceWriteAdapter_Abstracted(uint32_t adapter, uint32_t offset, uint32_t mask,
						uint32_t value) C_NOEXCEPT;
void HW_BlockConfigSpaceRead_Abstracted(uint32_t offset) C_NOEXCEPT;
void HW_BlockConfigSpaceWrite_Abstracted(uint32_t offset, uint32_t mask, uint32_t value) C_NOEXCEPT;

uint32_t *HW_BlockOperationExecuteAdapter(uint32_t adapter, uint32_t phy) C_NOEXCEPT;
uint32_t *HW_BlockOperationExecute(uint32_t phy) C_NOEXCEPT;
uint32_t *ZQ_API_MDIO_BlockOperationExecute(uint32_t phy) C_NOEXCEPT;
/* The number of results of the last successful execution. */
uint32_t HW_BlockReadQueueSize(void) C_NOEXCEPT;
uint32_t ZQ_API_MDIO_MaxBlockOperations(void) C_NOEXCEPT;
uint32_t ZQ_API_MDIO_SupportsBlockOperations(void) C_NOEXCEPT;

/* ---- Configuration space ---------------------------------------------------
 * Offsets 0 to 0xFFF (38 above); the adapter need not be open.  A masked
 * write changes only the bits of the mask. */
uint32_t HW_ConfigSpaceRead(uint32_t adapter, uint32_t offset) C_NOEXCEPT;
void HW_ConfigSpaceWrite(uint32_t adapter, uint32_t offset, uint32_t mask,
			 uint32_t value) C_NOEXCEPT;
uint32_t HW_ConfigSpaceRead_Abstracted(uint32_t adapter, uint32_t offset) C_NOEXCEPT;
void HW_ConfigSpaceWrite_Abstracted(uint32_t adapter, uint32_t offset, uint32_t mask,
				    uint32_t value) C_NOEXCEPT;
C_API_END

#endif /* REGBRIDGE_H */
