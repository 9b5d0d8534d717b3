/*
 * The board CPLD's SPI controller and the 8 MiB serial NOR PROM behind it,
 * as the CPLD window shows them at 0xC00-0xC10: control (0xC00: 0x10 read,
 * 0x11 read with address, 0x12 write, 0x13 write with address), status
 * (0xC04: bit 15 "done", written back with bit 15 to clear it), size
 * (0xC08: data bytes minus one), data FIFO (0xC0C) and opcode-and-address
 * (0xC10).  The PROM is a GD25Q64C (JEDEC C8 40 17) with the datasheet's
 * typical busy times on the stand-in's virtual clock, shipped with its lower
 * 4 MiB block-protected.
 *
 * Rule breaks fail the test (through uk_report): a program, erase or status
 * write without the write-enable latch, a program that wraps its page, bytes
 * queued while the size register does not hold their count minus one, a
 * command started before the previous one's "done" was cleared, and two
 * threads' commands overlapping.  While the PROM is busy it ignores every
 * command but a status read; those are counted (not a failure).
 */
#ifndef SIM_SPI_PROM_H
#define SIM_SPI_PROM_H

#include <stddef.h>
#include <stdint.h>

#include "c_api.h"
#include "sim_board.h"

C_API_BEGIN

#define SIM_SPI_PROM_BASE 0xC00u
#define SIM_SPI_PROM_SIZE 0x800000u

struct sim_spi_prom;

/* Defines the controller's registers at base in the window and puts the
 * PROM (erased) behind them; NULL when a register cannot be defined. */
struct sim_spi_prom *sim_spi_prom_create(struct sim_board_window *w, uint32_t base) C_NOEXCEPT;
/* Frees the model; the window must not be used by a driver afterwards. */
void sim_spi_prom_destroy(struct sim_spi_prom *p) C_NOEXCEPT;

/* Busy times: the PROM's typical times (1, the default) or none (0). */
void sim_spi_prom_timing(struct sim_spi_prom *p, int realistic) C_NOEXCEPT;

/* The PROM's array: copies out of, or writes into, [addr, addr + len)
 * without any command; -22 outside the PROM. */
int sim_spi_prom_peek(struct sim_spi_prom *p, uint32_t addr, void *buf, size_t len) C_NOEXCEPT;
int sim_spi_prom_poke(struct sim_spi_prom *p, uint32_t addr, const void *buf, size_t len) C_NOEXCEPT;
/* Status register 1 (the write-in-progress and write-enable bits as the
 * part would answer now). */
uint8_t sim_spi_prom_status(struct sim_spi_prom *p) C_NOEXCEPT;

/* Injected faults.  The first two start at the nth command (1 = the next)
 * with opcode, or the nth command whatever its opcode when opcode is 0. */
enum sim_spi_prom_fault_kind C_ENUM32 {
	SIM_SPI_PROM_NO_FAULT = 0,
	/* The controller never sets "done" again, from that command on; the
	 * commands it stalls on never reach the PROM. */
	SIM_SPI_PROM_NEVER_DONE = 1,
	/* The PROM stays busy (write in progress) after that command. */
	SIM_SPI_PROM_STUCK_BUSY = 2,
	/* The controller refuses status writes (01h): it never completes one,
	 * and the PROM never sees it. */
	SIM_SPI_PROM_WRSR_REFUSED = 3,
};
void sim_spi_prom_set_fault(struct sim_spi_prom *p, enum sim_spi_prom_fault_kind fault,
			    uint8_t opcode, unsigned int nth) C_NOEXCEPT;

/* One command as the controller sent it to the PROM. */
struct sim_spi_prom_command {
	uint8_t opcode;
	uint8_t has_address;
	uint8_t ignored;       /* the PROM was busy and ignored it */
	uint8_t reserved;
	uint32_t address;
	uint32_t length;       /* data bytes sent or received */
};
/* Copies up to max commands (oldest first) into out; gives the number
 * recorded since the last clear. */
size_t sim_spi_prom_commands(struct sim_spi_prom *p, struct sim_spi_prom_command *out,
			     size_t max) C_NOEXCEPT;
void sim_spi_prom_clear_commands(struct sim_spi_prom *p) C_NOEXCEPT;

/* Counts since creation. */
struct sim_spi_prom_counts {
	uint64_t commands;            /* commands the controller started */
	uint64_t status_reads;        /* 05h commands */
	uint64_t busy_status_reads;   /* 05h commands answered busy */
	uint64_t ignored_while_busy;  /* commands the busy PROM ignored */
	uint64_t status_polls;        /* controller status register reads */
};
void sim_spi_prom_get_counts(struct sim_spi_prom *p, struct sim_spi_prom_counts *out) C_NOEXCEPT;

C_API_END

#endif /* SIM_SPI_PROM_H */
