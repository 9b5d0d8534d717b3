/*
 * MAC register access core of imagewright: register contexts and the eight
 * register operations that every generated register and field accessor calls.
 *
 * A direct context (kind 48) sends each access straight to its read and write
 * callbacks (the plug-in's HW_Read32 and HW_Write32).  A recording context
 * (kind 12344) keeps a cache of 1024 registers: reads are served from it and
 * writes are held in it until flushRecordingContext sends them on.  Any kind
 * other than 12344 is treated as direct.  A null context reads 0xFFFFFFFF and
 * ignores writes.
 *
 * The indirect register space lies behind the window at 0x4400 (command and
 * status), 0x4404 (write data) and 0x4408 (read data); its addresses are byte
 * addresses below 0x400.
 */
#ifndef REG_CONTEXT_H
#define REG_CONTEXT_H

#include <stdint.h>

#include "c_api.h"

C_API_BEGIN

#define MAC_REG_CONTEXT_DIRECT 48u
#define MAC_REG_CONTEXT_RECORDING 12344u
#define MAC_REG_CACHE_ENTRIES 1024u
#define MAC_REG_CACHE_EMPTY 0xFFFFFFFFu

typedef uint32_t (*MacRegReadCallback)(uint32_t adapter, uint32_t port, uint32_t reg);
typedef void (*MacRegWriteCallback)(uint32_t adapter, uint32_t port, uint32_t reg,
				    uint32_t value);

typedef struct MacRegisterContext {
	uint64_t kind;               /* 48 direct, 12344 recording */
	uint32_t adapter;            /* the plug-in's adapter index */
	uint32_t port;               /* passed to the callbacks */
	MacRegReadCallback read;
	MacRegWriteCallback write;
	uint32_t serverHandle;       /* network plug-in's server, 0 otherwise */
} MacRegisterContext;

typedef struct RecordingCacheEntry {
	uint32_t mark;               /* non-zero: write back at the next flush */
	uint32_t reg;                /* MAC_REG_CACHE_EMPTY when unused */
	uint32_t value;
} RecordingCacheEntry;

typedef struct RecordingRegisterContext {
	MacRegisterContext base;     /* kind 12344 */
	uint32_t cursor;             /* next entry to fill, 0-1023 */
	RecordingCacheEntry cache[MAC_REG_CACHE_ENTRIES];
} RecordingRegisterContext;

/* Contexts; both return NULL when memory is short. */
MacRegisterContext *createRegisterContext(uint32_t adapter, uint32_t port,
					  MacRegReadCallback read,
					  MacRegWriteCallback write) C_NOEXCEPT;
MacRegisterContext *createRecordingContext(uint32_t adapter, uint32_t port,
					   MacRegReadCallback read,
					   MacRegWriteCallback write) C_NOEXCEPT;
/* Recording contexts only: empty the cache / write the marked entries. */
void resetRecordingCache(MacRegisterContext *context) C_NOEXCEPT;
void flushRecordingContext(MacRegisterContext *context) C_NOEXCEPT;
/* Closes the adapter (HW_CloseAdapter, when the plug-in has it) and frees the
 * context; *context is emptied.  Nothing for NULL. */
void destroyRegisterContext(MacRegisterContext **context) C_NOEXCEPT;
void freeRegisterContext(MacRegisterContext *context) C_NOEXCEPT;

uint32_t macRegRead(MacRegisterContext *context, uint32_t reg) C_NOEXCEPT;
void macRegWrite(MacRegisterContext *context, uint32_t reg, uint32_t value) C_NOEXCEPT;
uint32_t macBitRead(MacRegisterContext *context, uint32_t reg, uint32_t mask,
		    uint32_t shift) C_NOEXCEPT;
void macBitWrite(MacRegisterContext *context, uint32_t reg, uint32_t mask, uint32_t shift,
		 uint32_t value) C_NOEXCEPT;

uint32_t indirectRegRead(MacRegisterContext *context, uint32_t address) C_NOEXCEPT;
void indirectRegWrite(MacRegisterContext *context, uint32_t address, uint32_t value) C_NOEXCEPT;
uint32_t indirectBitRead(MacRegisterContext *context, uint32_t address, uint32_t mask,
			 uint32_t shift) C_NOEXCEPT;
void indirectBitWrite(MacRegisterContext *context, uint32_t address, uint32_t mask,
		      uint32_t shift, uint32_t value) C_NOEXCEPT;

/* Polls the window's busy bit up to 100 times, 1 ms apart. */
void waitIndirectWindow(MacRegisterContext *context) C_NOEXCEPT;
void sleepMicroseconds(uint32_t microseconds) C_NOEXCEPT;

C_API_END

#endif /* REG_CONTEXT_H */
