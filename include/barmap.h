/*
 * libbarmap: PCI device enumeration, configuration space and BAR mapping
 * over sysfs ("/sys/bus/pci/devices").
 *
 * Life cycle
 *   pci_system_init() scans the directory into one PciDeviceRecord per
 *   function (in name order).  Iterators hand the records out; a record
 *   belongs to the PCI system and lives until pci_system_cleanup().
 *   pci_device_probe() fills a record's BARs, ROM, header type and interrupt
 *   line.  A caller that wants to touch a BAR copies the record into its own
 *   PciDeviceHandle (zero-filled), maps the BAR with pci_open_device_handle(),
 *   accesses it with pci_device_read_bar()/pci_device_write_bar() and unmaps it
 *   with pci_close_device_handle() before pci_system_cleanup().
 *
 * Configuration accesses, probes and mappings go through the back-end
 * operations of pci_sys (the sysfs table unless the program installed
 * another); without a PCI system the sysfs back end serves them.
 *
 * Every function returns one of the PCI access codes below (or a value where
 * the comment says so), never throws and prints nothing except the two
 * warnings named at pci_device_get_num_regions() and
 * pci_system_populate_devices_common().  Nothing here takes a lock: one
 * thread creates, uses and releases the PCI system.
 *
 * The library calls sorv_init() (libsorvek) without linking libsorvek: the
 * program that loads libbarmap must have loaded libsorvek.
 */
#ifndef BARMAP_H
#define BARMAP_H

#include <stdint.h>

#include "c_api.h"

C_API_BEGIN

/* ---- Result codes --------------------------------------------------------
 * 0 is success.  The library keeps no texts for them; the plug-in turns them
 * into messages. */
enum {
	PCI_OK = 0,
	/* A required argument is missing (no record, buffer, handle or list),
	 * a BAR index outside 0-5, or "/sys/bus/pci/devices" does not exist. */
	PCI_ERR_MISSING = 3,
	/* Configuration space could not be opened or read, a read returned
	 * fewer bytes than asked, or an attribute file could not be read. */
	PCI_ERR_CONFIG_READ = 4,
	/* Configuration space could not be opened for writing or written, or a
	 * write stored fewer bytes than asked. */
	PCI_ERR_CONFIG_WRITE = 5,
	/* A BAR's resource file could not be opened: access denied. */
	PCI_ERR_ACCESS_DENIED = 7,
	/* An attribute file of the function could not be opened. */
	PCI_ERR_ATTRIBUTE_OPEN = 11,
	/* A BAR could not be mapped (no size, file shorter than the BAR, mmap
	 * refused). */
	PCI_ERR_MAP = 12,
	/* Out of memory. */
	PCI_ERR_NO_MEMORY = 13,
	/* A BAR's resource file could not be opened for another reason. */
	PCI_ERR_BAR_OPEN = 14,
	/* A BAR access width other than 4 or 8 bytes. */
	PCI_ERR_WIDTH = 20,
	/* A BAR access outside the mapping: the BAR is not mapped, offset +
	 * width passes the BAR's size, or the offset is not a multiple of 4. */
	PCI_ERR_BAR_RANGE = 21
};

/* Number of BARs a function can have, and so of regions and mappings. */
#define PCI_NUM_BARS 6

/* ---- Device record --------------------------------------------------------*/

/* One BAR as the probe found it.  size 0 means the BAR is not implemented. */
typedef struct PciMemRegion {
	uint64_t base_addr;         /* bus address */
	uint64_t size;              /* bytes */
	unsigned is_IO : 1;         /* I/O space (else memory) */
	unsigned is_prefetchable : 1;
	unsigned is_64 : 1;         /* 64-bit memory BAR */
} PciMemRegion;

/* One PCI function.  The scan fills the address, identifiers, class and
 * revision; regions, header type, ROM and interrupt line only a probe. */
typedef struct PciDeviceRecord {
	uint16_t domain;            /* PCI domain (segment) */
	uint8_t bus;
	uint8_t dev;                /* 0-31 */
	uint8_t func;               /* 0-7 */
	uint16_t vendor_id;
	uint16_t device_id;
	uint16_t subvendor_id;
	uint16_t subdevice_id;
	uint32_t device_class;      /* 24 bits: base class, subclass, prog-if */
	uint8_t revision;
	PciMemRegion regions[PCI_NUM_BARS];
	uint8_t header_type;        /* multi-function bit (0x80) included */
	uint64_t rom_base_addr;
	uint64_t rom_size;
	uint32_t irq;               /* interrupt line, config byte 0x3C */
} PciDeviceRecord;

/* ---- Device handle: a record and its six BAR mappings ---------------------*/

/* One BAR mapping.  It is open exactly while `map` is not NULL; a closed
 * mapping has map NULL and fd -1 (a zero-filled one, fd 0, is closed too:
 * only `map` is looked at). */
typedef struct PciBarMapping {
	uint64_t base;              /* bus address, copied when the BAR is opened */
	uint64_t size;              /* BAR size, also the length of the mapping */
	void *map;                  /* where the BAR is mapped; NULL when closed */
	int64_t fd;                 /* the open resource file; -1 when closed */
	uint32_t flags;             /* 0 once opened; not used otherwise */
} PciBarMapping;

/* Owned by the caller (libregbridge keeps one per adapter).  Fill `device`
 * with a copy of a probed record and zero the mappings before use. */
typedef struct PciDeviceHandle {
	PciDeviceRecord device;
	PciBarMapping bars[PCI_NUM_BARS];
} PciDeviceHandle;

/* ---- Back-end operations --------------------------------------------------*/

typedef struct PciBackendOps {
	/* Reads up to `size` bytes of configuration space at `offset` into
	 * `data`; stores the number obtained in *bytes_read (a short count is
	 * not an error here). */
	int (*read)(PciDeviceRecord *dev, void *data, uint64_t offset,
		    uint64_t size, uint64_t *bytes_read);
	/* The same for writing; *bytes_written gets the number stored. */
	int (*write)(PciDeviceRecord *dev, const void *data, uint64_t offset,
		     uint64_t size, uint64_t *bytes_written);
	/* Fills the record's regions, ROM, header type and interrupt line. */
	int (*probe)(PciDeviceRecord *dev);
	/* Maps BAR `bar` of the function into `map` (which is closed). On
	 * failure `map` is left closed. */
	int (*map_range)(PciDeviceRecord *dev, PciBarMapping *map, int bar);
	/* Unmaps an open mapping and closes it; a closed one is left alone. */
	int (*unmap_range)(PciDeviceRecord *dev, PciBarMapping *map);
	/* Releases whatever the back end holds; called by pci_system_cleanup(). */
	void (*destroy)(void);
} PciBackendOps;

/* ---- The PCI system ------------------------------------------------------*/

typedef struct PciSystem {
	const PciBackendOps *ops;   /* the back end in use (sysfs) */
	uint64_t num_devices;       /* number of entries in `devices` */
	PciDeviceRecord *devices;   /* one per function, in scan order */
} PciSystem;

/* NULL until pci_system_init() has created a system, and after
 * pci_system_cleanup().  `ops` may be replaced by the program (a test back
 * end, say); every configuration access, probe and map goes through it. */
extern PciSystem *pci_sys;

/* Creates the PCI system with the sysfs back end and scans
 * "/sys/bus/pci/devices" (releasing a system left by an earlier call first).
 * 3 when the directory does not exist (no system then), 13 out of memory,
 * 4 when a function's identifiers can be read neither from its attribute
 * files nor from its configuration space.  After a failure the system, if
 * any, holds no devices; pci_system_cleanup() releases it. */
int pci_system_init(void) C_NOEXCEPT;
int pci_system_linux_sysfs_create(void) C_NOEXCEPT;   /* the same function */

/* Releases the records and the system; nothing when there is none.  BAR
 * mappings in callers' handles are not touched: close them first. */
void pci_system_cleanup(void) C_NOEXCEPT;
/* The sysfs back end's destroy operation: it holds nothing, so does nothing. */
void pci_system_linux_sysfs_destroy(void) C_NOEXCEPT;

/* Fills the record's regions, ROM, header type and interrupt line through the
 * back end.  3 without a record; a configuration read failure gives its code.
 * With fewer than 64 readable configuration bytes, or no "resource" file, it
 * returns 0 and leaves the regions as they were.  A resource line whose start
 * is 0 sets that region's base to 0 and keeps its size and flags. */
int pci_device_probe(PciDeviceRecord *dev) C_NOEXCEPT;

/* ---- Iterators ------------------------------------------------------------*/

#define PCI_MATCH_ANY 0xFFFFFFFFu

/* Fields equal to PCI_MATCH_ANY match any value. */
typedef struct pci_slot_match {
	uint32_t domain;
	uint32_t bus;
	uint32_t dev;
	uint32_t func;
	uint64_t match_data;        /* the caller's; unused by the library */
} pci_slot_match;

/* Identifier fields equal to PCI_MATCH_ANY match any value; a record matches
 * the class when (device_class & device_class_mask) == device_class (0 and 0
 * match every class). */
typedef struct pci_id_match {
	uint32_t vendor_id;
	uint32_t device_id;
	uint32_t subvendor_id;
	uint32_t subdevice_id;
	uint32_t device_class;
	uint32_t device_class_mask;
	uint64_t match_data;        /* the caller's; unused by the library */
} pci_id_match;

typedef struct PciDeviceIterator PciDeviceIterator;

/* A new iterator over the system's records, visiting those that match (all
 * of them for a NULL match; the match is copied).  NULL when there is no PCI
 * system or no memory.  Free it with pci_iterator_destroy(). */
PciDeviceIterator *pci_slot_match_iterator_create(const pci_slot_match *match) C_NOEXCEPT;
PciDeviceIterator *pci_id_match_iterator_create(const pci_id_match *match) C_NOEXCEPT;
/* The next matching record in scan order, or NULL at the end, for a NULL
 * iterator, or when the system is gone. */
PciDeviceRecord *pci_device_next(PciDeviceIterator *iter) C_NOEXCEPT;
void pci_iterator_destroy(PciDeviceIterator *iter) C_NOEXCEPT;

/* ---- Device lists (used by the configuration-space scan) -----------------*/

typedef struct PciDeviceNode {
	PciDeviceRecord *record;
	struct PciDeviceNode *next;
} PciDeviceNode;

/* Appends a node holding `record` at the tail of the list *head and returns
 * it; NULL without a head or when out of memory (the record is not taken). */
PciDeviceNode *pci_device_node_push(PciDeviceNode **head, PciDeviceRecord *record) C_NOEXCEPT;
/* Removes the first node, frees it and returns its record (NULL for an empty
 * list).  Records the scan allocated are the caller's to free with free(). */
PciDeviceRecord *pci_device_node_pop(PciDeviceNode **head) C_NOEXCEPT;

/* ---- Configuration-space-only probe and scan ------------------------------
 * These size BARs and walk buses through the back end's configuration read
 * and write alone. */

/* BARs of a header layout (bit 7 ignored): 0 gives 6, 1 (PCI-to-PCI bridge)
 * 2, 2 (CardBus bridge) 1.  Any other layout prints
 * "Error: Unknown header type %02x\n" with the whole byte to standard error
 * and gives 0. */
int pci_device_get_num_regions(uint8_t header_type) C_NOEXCEPT;
/* The base address bits of a 32-bit BAR word: bits 1:0 cleared for I/O
 * (bit 0 set), bits 3:0 for memory. */
uint32_t get_map_base(uint32_t bar_word) C_NOEXCEPT;
/* The BAR size from the word read back after writing all ones: the lowest set
 * base address bit; 0 when there is none. */
uint32_t get_test_val_size(uint32_t readback) C_NOEXCEPT;

/* Reads the interrupt line and header type, then sizes every BAR of the
 * header layout (memory and I/O decoding are switched off while the BARs
 * hold all ones, and a 64-bit BAR is sized over both of its words).  VGA
 * controllers (class 03 00) get a ROM size of 0x10000.  3 without a record,
 * otherwise 0 or the code of the first two reads. */
int pci_device_probe_common(PciDeviceRecord *dev) C_NOEXCEPT;

/* Scans `bus` of domain 0 through configuration space and appends a newly
 * allocated record for every function found to *head, recursing through
 * bridges.  `seen_buses` holds 256 flags; a bus already flagged prints
 * "Warning: Bus %02x seen twice (firmware bug). Ignored.\n" to standard output
 * and adds nothing.  Returns the number of functions added (0 without a head
 * or a table). */
int pci_system_populate_devices_common(PciDeviceNode **head, uint8_t *seen_buses,
				       uint8_t bus) C_NOEXCEPT;

/* ---- Configuration space --------------------------------------------------
 * Offsets are byte offsets into configuration space; values are in the
 * processor's byte order. */

/* Reads up to `size` bytes; *bytes_read (may be NULL) gets the number read.
 * 3 without a record or buffer, else the back end's code. */
int pci_device_cfg_read(PciDeviceRecord *dev, void *data, uint64_t offset,
			uint64_t size, uint64_t *bytes_read) C_NOEXCEPT;
/* One value; 4 when fewer bytes came back (the value is then untouched). */
int pci_device_cfg_read_u8(PciDeviceRecord *dev, uint8_t *data, uint64_t offset) C_NOEXCEPT;
int pci_device_cfg_read_u16(PciDeviceRecord *dev, uint16_t *data, uint64_t offset) C_NOEXCEPT;
int pci_device_cfg_read_u32(PciDeviceRecord *dev, uint32_t *data, uint64_t offset) C_NOEXCEPT;

int pci_device_cfg_write(PciDeviceRecord *dev, const void *data, uint64_t offset,
			 uint64_t size, uint64_t *bytes_written) C_NOEXCEPT;
/* One value (the value comes before the offset); 5 when fewer bytes were
 * stored. */
int pci_device_cfg_write_u8(PciDeviceRecord *dev, uint8_t data, uint64_t offset) C_NOEXCEPT;
int pci_device_cfg_write_u16(PciDeviceRecord *dev, uint16_t data, uint64_t offset) C_NOEXCEPT;
int pci_device_cfg_write_u32(PciDeviceRecord *dev, uint32_t data, uint64_t offset) C_NOEXCEPT;

/* ---- BAR mapping and access ----------------------------------------------*/

/* Maps BAR `bar` (0-5) of handle->device over its probed size, enabling
 * memory decoding in the command register first.  0 when mapped (also when it
 * already was: nothing changes then), 3 without a handle or for a bad index,
 * 4/5 when the command register cannot be read/written, 7 access denied,
 * 14 other open failures, 12 when it cannot be mapped.  On failure the
 * mapping stays closed and nothing is left open. */
int pci_open_device_handle(PciDeviceHandle *handle, int bar) C_NOEXCEPT;
int pci_open_device_handle_common(PciDeviceHandle *handle, int bar) C_NOEXCEPT;

/* Unmaps BAR `bar` and closes its file.  0 (also for a closed mapping, which
 * is left alone); 3 without a handle or for a bad index. */
int pci_close_device_handle(PciDeviceHandle *handle, int bar) C_NOEXCEPT;
int pci_close_device_handle_common(PciDeviceHandle *handle, int bar) C_NOEXCEPT;

/* One load (width 4 into the low four bytes of *data, or 8) from the mapped
 * BAR at `offset`, never split.  3 without a handle or buffer or for a bad
 * index, 20 for another width, 21 outside the mapping (see PCI_ERR_BAR_RANGE);
 * *data is untouched on failure. */
int pci_device_read_bar(PciDeviceHandle *handle, int bar, uint32_t offset,
			void *data, int width) C_NOEXCEPT;
int pci_device_read_bar_common(PciDeviceHandle *handle, int bar, uint32_t offset,
			       void *data, int width) C_NOEXCEPT;
/* One store of the value's low 4 bytes (width 4) or all 8 bytes (width 8). */
int pci_device_write_bar(PciDeviceHandle *handle, int bar, uint32_t offset,
			 const void *data, int width) C_NOEXCEPT;
int pci_device_write_bar_common(PciDeviceHandle *handle, int bar, uint32_t offset,
				const void *data, int width) C_NOEXCEPT;

/* ---- The sysfs back end's entries (the default PciBackendOps slots) -------*/

int sysfsConfigRead(PciDeviceRecord *dev, void *data, uint64_t offset,
		    uint64_t size, uint64_t *bytes_read) C_NOEXCEPT;
int sysfsConfigWrite(PciDeviceRecord *dev, const void *data, uint64_t offset,
		     uint64_t size, uint64_t *bytes_written) C_NOEXCEPT;
int pci_device_linux_sysfs_map_pci_mem(PciDeviceRecord *dev, PciBarMapping *map,
				       int bar) C_NOEXCEPT;
int pci_device_linux_sysfs_unmap_pci_mem(PciDeviceRecord *dev, PciBarMapping *map) C_NOEXCEPT;
/* Opens "resource<bar>" read-write into map->fd (of a closed mapping) and
 * copies base and size in; 7 access denied, 14 otherwise (map->fd is then
 * -1).  The map operation uses it; a caller that uses it alone closes the
 * descriptor itself. */
int pci_device_linux_sysfs_open_device_io(PciBarMapping *map, PciDeviceRecord *dev,
					  int bar, uint64_t base, uint64_t size) C_NOEXCEPT;

C_API_END

#endif /* BARMAP_H */
