// SPDX-License-Identifier: GPL-2.0
/*
 * boardctl: the CPLD's own configuration PROM, a serial NOR flash behind the
 * SPI controller at offset 0xC00 of the CPLD window, offered as the MTD
 * device "cpld_morla" with two partitions (the upgrade image and its
 * header).
 *
 * The controller runs one SPI command at a time: the driver writes the
 * opcode and address, the data size and the data bytes, then the control
 * word that starts the command, and polls the status register until the
 * "done" bit is set.  Every wait sleeps, so the operations run in process
 * context only; the device mutex serialises them.
 *
 * A command that fails ends the MTD operation with -EIO: the kernel's MTD
 * character device calls a write again while it returns 0, so reporting a
 * failure as "nothing written" would make write(2) loop forever, and an
 * erase or read reported as done would let unerased flash be programmed or
 * stale buffer bytes be taken for data.
 */
#include <linux/kernel.h>
#include <linux/module.h>
#include <linux/slab.h>
#include <linux/mutex.h>
#include <linux/delay.h>
#include <linux/mtd/mtd.h>
#include <linux/mtd/partitions.h>

#include "boardctl.h"

/* The SPI controller, at this offset of the CPLD window. */
#define MORLA_SPI_BASE		0xC00
#define MORLA_SPI_CONTROL	0x00
#define MORLA_SPI_STATUS	0x04
#define MORLA_SPI_SIZE		0x08
#define MORLA_SPI_DATA		0x0C
#define MORLA_SPI_OP_ADDR	0x10

/* Control words: each starts a command. */
#define MORLA_SPI_CTRL_READ		0x10
#define MORLA_SPI_CTRL_READ_ADDR	0x11
#define MORLA_SPI_CTRL_WRITE		0x12
#define MORLA_SPI_CTRL_WRITE_ADDR	0x13
#define MORLA_SPI_DONE			BIT(15)
#define MORLA_SPI_OPCODE_SHIFT		24
#define MORLA_SPI_ADDR_MASK		0xFFFFFF
/* A command without an address phase (addresses have 24 bits). */
#define MORLA_SPI_NO_ADDR		0xFFFFFFFFU

/* The PROM's commands. */
#define SPI_PROM_READ_ID	0x9F
#define SPI_PROM_READ_STATUS	0x05
#define SPI_PROM_WRITE_STATUS	0x01
#define SPI_PROM_WRITE_ENABLE	0x06
#define SPI_PROM_WRITE_DISABLE	0x04
#define SPI_PROM_READ		0x03
#define SPI_PROM_PAGE_PROGRAM	0x02
#define SPI_PROM_SECTOR_ERASE	0xD8
#define SPI_PROM_STATUS_WIP	BIT(0)

#define MORLA_SPI_PROM_SIZE	0x800000
#define MORLA_SPI_SECTOR_SIZE	0x10000
#define MORLA_SPI_PAGE_SIZE	256
#define MORLA_SPI_ID_LEN	4

/* Waits: controller polls per command, PROM sleeps after a page program
 * and after a sector erase; each sleep is about 1 ms. */
#define MORLA_SPI_DONE_POLLS	2501
#define MORLA_SPI_PROGRAM_WAITS	2500
#define MORLA_SPI_ERASE_WAITS	20000

/* Lines several steps print. */
#define MORLA_SPI_TIMED_OUT	"[cpld-spi] read/write operation timed out\n"
#define MORLA_SPI_DONE_TRACE	"[cpld-spi] len=%d, retlen=%d\n"

struct morla_spi {
	void __iomem *base;
	struct mutex lock;	/* serialises every MTD operation */
	struct mtd_info mtd;
};

static struct morla_spi *morla_spi;

static const struct mtd_partition morla_spi_prom_partitions[] = {
	{
		.name = "cpld_morla upgrade image",
		.offset = 0x10000,
		.size = 0x70000,
	},
	{
		.name = "cpld_morla upgrade image header",
		.offset = 0,
		.size = 0x10000,
	},
};

static u32 spi_rd(struct morla_spi *spi, unsigned int reg)
{
	return cpld_read(spi->base + reg);
}

static void spi_wr(struct morla_spi *spi, unsigned int reg, u32 value)
{
	cpld_write(spi->base + reg, value);
}

/* About a millisecond: long enough for the PROM, short enough not to stretch
 * a 2500-wait loop on a 250 Hz kernel (msleep(1) sleeps two ticks). */
static void morla_spi_sleep(void)
{
	usleep_range(1000, 2000);
}

static int spi_cmd_read(struct morla_spi *spi, u8 opcode, u32 addr, u32 count, u8 *buf,
			bool nested);

/*
 * Waits for the controller to finish the command.  After a time-out the
 * PROM's status is read once for the log; that read's own wait (nested) does
 * not read it again.
 */
static int morla_spi_wait_done(struct morla_spi *spi, bool nested)
{
	u32 status = 0;
	u8 rdsr = 0;
	int i;

	for (i = 0; i < MORLA_SPI_DONE_POLLS; i++) {
		status = spi_rd(spi, MORLA_SPI_STATUS);
		if (status & MORLA_SPI_DONE) {
			spi_wr(spi, MORLA_SPI_STATUS, status | MORLA_SPI_DONE);
			return 0;
		}
		morla_spi_sleep();
	}
	if (!nested)
		spi_cmd_read(spi, SPI_PROM_READ_STATUS, MORLA_SPI_NO_ADDR, 1, &rdsr, true);
	pelvo_err_as("is_rd_wr_op_done", "[cpld-spi] read/write not done. status_reg 0x%x, rdsr 0x%x\n",
		     status, rdsr);
	return 1;
}

/* 0 when the controller finished the command, 1 on a time-out. */
static int is_rd_wr_op_done(struct morla_spi *spi)
{
	return morla_spi_wait_done(spi, false);
}

static u32 morla_spi_op_addr(u8 opcode, u32 addr)
{
	u32 op_addr = (u32)opcode << MORLA_SPI_OPCODE_SHIFT;

	if (addr != MORLA_SPI_NO_ADDR)
		op_addr |= addr & MORLA_SPI_ADDR_MASK;
	return op_addr;
}

static int spi_cmd_read(struct morla_spi *spi, u8 opcode, u32 addr, u32 count, u8 *buf,
			bool nested)
{
	u32 ctrl = addr == MORLA_SPI_NO_ADDR ? MORLA_SPI_CTRL_READ : MORLA_SPI_CTRL_READ_ADDR;
	u32 op_addr = morla_spi_op_addr(opcode, addr);
	u32 size = (count - 1) & 0xFF;
	u32 i;

	pelvo_trace_as("morla_spi_cmd_read", "ctrl 0x%x, op_addr 0x%x, size 0x%x\n", ctrl, op_addr,
		       size);
	spi_wr(spi, MORLA_SPI_OP_ADDR, op_addr);
	spi_wr(spi, MORLA_SPI_SIZE, size);
	spi_wr(spi, MORLA_SPI_CONTROL, ctrl);
	if (morla_spi_wait_done(spi, nested)) {
		pelvo_err_as("morla_spi_cmd_read", MORLA_SPI_TIMED_OUT);
		return 0;
	}
	for (i = 0; i < count; i++)
		buf[i] = spi_rd(spi, MORLA_SPI_DATA) & 0xFF;
	return count;
}

/* Reads count (1 to 256) bytes of a command's answer; gives the bytes read,
 * 0 on a time-out. */
static int morla_spi_cmd_read(struct morla_spi *spi, u8 opcode, u32 addr, u32 count, u8 *buf)
{
	return spi_cmd_read(spi, opcode, addr, count, buf, false);
}

/* 0 when the PROM's status register was read into *status, else 1. */
static int read_spi_prom_status_reg(struct morla_spi *spi, u8 *status)
{
	if (morla_spi_cmd_read(spi, SPI_PROM_READ_STATUS, MORLA_SPI_NO_ADDR, 1, status) != 1) {
		pelvo_err("[cpld-spi] read status register failed\n");
		return 1;
	}
	return 0;
}

/* 0 when the PROM is ready (write in progress clear) within limit sleeps. */
static int is_spi_prom_rdy(struct morla_spi *spi, unsigned int limit)
{
	unsigned int count;
	u8 status = 0;

	pelvo_trace("checking if spi prom is ready\n");
	for (count = 0;; count++) {
		if (read_spi_prom_status_reg(spi, &status)) {
			pelvo_err("[cpld-spi] rdsr failed\n");
			return 1;
		}
		if (!(status & SPI_PROM_STATUS_WIP)) {
			pelvo_trace("spi prom is ready. count=0x%x\n", count);
			return 0;
		}
		if (count == limit)
			break;
		morla_spi_sleep();
	}
	pelvo_err("[cpld-spi] spi prom not ready\n");
	return 1;
}

/* A one-byte command (write enable or disable): the size is left alone. */
static int morla_spi_cmd_simple(struct morla_spi *spi, u8 opcode)
{
	spi_wr(spi, MORLA_SPI_OP_ADDR, (u32)opcode << MORLA_SPI_OPCODE_SHIFT);
	spi_wr(spi, MORLA_SPI_CONTROL, MORLA_SPI_CTRL_WRITE);
	if (is_rd_wr_op_done(spi)) {
		pelvo_err_as("morla_spi_cmd_write", MORLA_SPI_TIMED_OUT);
		return 1;
	}
	return 0;
}

/*
 * A command that writes: write enable, the command with its count (0 to 256)
 * data bytes, a wait for the PROM when data were sent, write disable.
 * *sent gets the bytes sent; gives 0, or 1 when a step failed.
 */
static int morla_spi_cmd_write(struct morla_spi *spi, u8 opcode, u32 addr, u32 count,
			       const u8 *data, u32 *sent)
{
	u32 ctrl = addr == MORLA_SPI_NO_ADDR ? MORLA_SPI_CTRL_WRITE : MORLA_SPI_CTRL_WRITE_ADDR;
	u32 i;

	if (morla_spi_cmd_simple(spi, SPI_PROM_WRITE_ENABLE)) {
		pelvo_err("[cpld-spi] write enable for spi flash device failed\n");
		return 1;
	}
	spi_wr(spi, MORLA_SPI_OP_ADDR, morla_spi_op_addr(opcode, addr));
	spi_wr(spi, MORLA_SPI_SIZE, count ? (count - 1) & 0xFF : 0);
	for (i = 0; i < count; i++)
		spi_wr(spi, MORLA_SPI_DATA, data[i]);
	spi_wr(spi, MORLA_SPI_CONTROL, ctrl);
	*sent = count;
	if (is_rd_wr_op_done(spi)) {
		pelvo_err(MORLA_SPI_TIMED_OUT);
		return 1;
	}
	if (count && is_spi_prom_rdy(spi, MORLA_SPI_PROGRAM_WAITS)) {
		pelvo_err("[cpld-spi] spi read/write operation timed out\n");
		return 1;
	}
	if (morla_spi_cmd_simple(spi, SPI_PROM_WRITE_DISABLE)) {
		pelvo_err("[cpld-spi] write disable for spi flash device failed\n");
		return 1;
	}
	return 0;
}

/* Clears the block protection: 0, or 1 when the status write failed. */
static int write_spi_prom_status_reg(struct morla_spi *spi)
{
	const u8 unprotected = 0;
	u32 sent = 0;

	if (morla_spi_cmd_write(spi, SPI_PROM_WRITE_STATUS, MORLA_SPI_NO_ADDR, 1, &unprotected,
				&sent) || sent != 1) {
		pelvo_err("[cpld-spi] wrsr failed\n");
		return 1;
	}
	return 0;
}

/* 0 when [from, from + len) lies inside the device (64-bit, no wrap), else
 * -EINVAL, logged under the caller's name: the write logs the read's words. */
static int morla_spi_check_range(struct mtd_info *mtd, loff_t from, u64 len, const char *caller)
{
	if (from >= 0 && len <= mtd->size && (u64)from <= mtd->size - len)
		return 0;
	pelvo_err_as(caller, "[cpld-spi] attempt to read beyond end of device\n");
	return -EINVAL;
}

static int morla_spi_mtd_read(struct mtd_info *mtd, loff_t from, size_t len, size_t *retlen,
			      u_char *buf)
{
	struct morla_spi *spi = mtd->priv;
	size_t done = 0;
	int ret;

	*retlen = 0;
	ret = morla_spi_check_range(mtd, from, len, __func__);
	if (ret)
		return ret;
	mutex_lock(&spi->lock);
	while (done < len) {
		u32 chunk = min_t(size_t, len - done, MORLA_SPI_PAGE_SIZE);

		if (morla_spi_cmd_read(spi, SPI_PROM_READ, (u32)(from + done), chunk,
				       buf + done) != (int)chunk) {
			ret = -EIO;
			break;
		}
		done += chunk;
	}
	*retlen = done;
	mutex_unlock(&spi->lock);
	pelvo_trace(MORLA_SPI_DONE_TRACE, (int)len, (int)*retlen);
	return ret;
}

static int morla_spi_mtd_write(struct mtd_info *mtd, loff_t to, size_t len, size_t *retlen,
			       const u_char *buf)
{
	struct morla_spi *spi = mtd->priv;
	size_t done = 0;
	int ret;

	*retlen = 0;
	ret = morla_spi_check_range(mtd, to, len, __func__);
	if (ret)
		return ret;
	mutex_lock(&spi->lock);
	if (write_spi_prom_status_reg(spi)) {
		pelvo_err("[cpld-spi] failed to unprotect spi prom device\n");
		mutex_unlock(&spi->lock);
		return -EIO;
	}
	while (done < len) {
		u32 addr = (u32)(to + done);
		u32 chunk = min_t(size_t, len - done,
				  MORLA_SPI_PAGE_SIZE - (addr & (MORLA_SPI_PAGE_SIZE - 1)));
		u32 sent = 0;

		if (morla_spi_cmd_write(spi, SPI_PROM_PAGE_PROGRAM, addr, chunk, buf + done,
					&sent)) {
			ret = -EIO;
			break;
		}
		done += chunk;
	}
	*retlen = done;
	mutex_unlock(&spi->lock);
	pelvo_trace(MORLA_SPI_DONE_TRACE, (int)len, (int)*retlen);
	return ret;
}

static int morla_spi_mtd_erase(struct mtd_info *mtd, struct erase_info *instr)
{
	struct morla_spi *spi = mtd->priv;
	u64 addr;
	u32 sent;
	int ret = 0;

	if ((instr->addr | instr->len) & (MORLA_SPI_SECTOR_SIZE - 1)) {
		pelvo_err("[cpld-spi] unaligned erase request\n");
		return -EINVAL;
	}
	if (instr->len > mtd->size || instr->addr > mtd->size - instr->len) {
		pelvo_err("[cpld-spi] attempt to erase past end of device\n");
		return -EINVAL;
	}
	instr->fail_addr = MTD_FAIL_ADDR_UNKNOWN;
	pelvo_trace("[cpld-spi] erase addr 0x%x, len %d\n", (u32)instr->addr, (int)instr->len);

	mutex_lock(&spi->lock);
	if (write_spi_prom_status_reg(spi)) {
		pelvo_err("[cpld-spi] failed to unprotect SPI device");
		ret = -EIO;
		goto out;
	}
	for (addr = instr->addr; addr < instr->addr + instr->len; addr += MORLA_SPI_SECTOR_SIZE) {
		if (morla_spi_cmd_write(spi, SPI_PROM_SECTOR_ERASE, (u32)addr, 0, NULL, &sent)) {
			pelvo_err("[cpld-spi] erase command write failed\n");
			instr->fail_addr = addr;
			ret = -EIO;
			break;
		}
		if (is_spi_prom_rdy(spi, MORLA_SPI_ERASE_WAITS)) {
			pelvo_err("[cpld-spi] erase operation timed out\n");
			instr->fail_addr = addr;
			ret = -EIO;
			break;
		}
	}
out:
	mutex_unlock(&spi->lock);
	return ret;
}

/* Sync, suspend and resume only wait for an operation in progress. */
static void morla_spi_wait_idle(struct morla_spi *spi)
{
	mutex_lock(&spi->lock);
	mutex_unlock(&spi->lock);
}

static void morla_spi_mtd_sync(struct mtd_info *mtd)
{
	pelvo_trace("stubbed function\n");
	morla_spi_wait_idle(mtd->priv);
}

static int morla_spi_mtd_suspend(struct mtd_info *mtd)
{
	pelvo_trace("stubbed function\n");
	morla_spi_wait_idle(mtd->priv);
	return 0;
}

static void morla_spi_mtd_resume(struct mtd_info *mtd)
{
	pelvo_trace("stubbed function\n");
	morla_spi_wait_idle(mtd->priv);
}

int init_morla_spi_prom_module(struct device *dev)
{
	struct morla_spi *spi;
	u8 id[MORLA_SPI_ID_LEN] = { 0 };
	u8 status = 0;
	int err;

	spi = kzalloc(sizeof(*spi), GFP_ATOMIC);
	if (!spi)
		return -ENOMEM;
	morla_spi = spi;
	spi->base = cpld_iomem + MORLA_SPI_BASE;

	morla_spi_cmd_read(spi, SPI_PROM_READ_ID, MORLA_SPI_NO_ADDR, sizeof(id), id);
	pelvo_trace("Manufacturer 0x%x, Device ID 0x%x\n", id[0],
		    id[0] | id[1] << 8 | id[2] << 16 | (u32)id[3] << 24);
	read_spi_prom_status_reg(spi, &status);
	pelvo_trace("spi control reg 0x%p, rdsr 0x%x \n", spi->base, status);

	mutex_init(&spi->lock);
	spi->mtd.type = MTD_NORFLASH;
	spi->mtd.flags = MTD_CAP_NORFLASH;
	spi->mtd.size = MORLA_SPI_PROM_SIZE;
	spi->mtd.erasesize = MORLA_SPI_SECTOR_SIZE;
	spi->mtd.writesize = 1;
	spi->mtd.name = "cpld_morla";
	spi->mtd._erase = morla_spi_mtd_erase;
	spi->mtd._read = morla_spi_mtd_read;
	spi->mtd._write = morla_spi_mtd_write;
	spi->mtd._sync = morla_spi_mtd_sync;
	spi->mtd._suspend = morla_spi_mtd_suspend;
	spi->mtd._resume = morla_spi_mtd_resume;
	spi->mtd.owner = THIS_MODULE;
	spi->mtd.priv = spi;
	spi->mtd.dev.parent = dev;
	err = mtd_device_parse_register(&spi->mtd, NULL, NULL, morla_spi_prom_partitions,
					ARRAY_SIZE(morla_spi_prom_partitions));
	pelvo_trace("partition done\n");
	if (err) {
		pelvo_err("[cpld-spi] partition err\n");
		cleanup_morla_spi_prom_module();
		return err;
	}
	return 0;
}

void cleanup_morla_spi_prom_module(void)
{
	pelvo_trace("module exit\n");
	if (!morla_spi)
		return;
	mtd_device_unregister(&morla_spi->mtd);
	kfree(morla_spi);
	morla_spi = NULL;
}

struct mtd_info *morla_spi_prom_mtd(void)
{
	return morla_spi ? &morla_spi->mtd : NULL;
}
