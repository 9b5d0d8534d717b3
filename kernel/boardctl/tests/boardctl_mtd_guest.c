/*
 * Guest side of the CPLD PROM's MTD checks in Debian's kernel, on the board
 * window: the window is plain memory preset with the SPI controller's
 * status "done" and the data byte 0x5A, so every command completes, every
 * read returns 0x5A bytes and the PROM reads as ready (bit 0 of 0x5A is
 * clear).  The data register keeps the last byte written, which the next
 * ready check reads as the PROM's status: every page written here ends in
 * an even byte.
 *
 * Usage: boardctl_mtd_guest read | write | erase | write-fails
 *   read         4 KiB from the image partition: all 0x5A
 *   write        300 bytes at the start of the image partition
 *   erase        one erase block of the image partition (MEMERASE)
 *   write-fails  256 bytes to the header partition fail with EIO (the
 *                controller never finishes): write(2) returns, within 30 s
 * Exits 0 when the driver answered as expected, 1 otherwise (with a line on
 * standard error saying what it got).
 */
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>
#include <mtd/mtd-user.h>

#define IMAGE_NAME "cpld_morla upgrade image"
#define HEADER_NAME "cpld_morla upgrade image header"
#define PRESET_BYTE 0x5A
#define WRITE_LEN 300

/* The /dev/mtdN whose name (in /proc/mtd) is name, opened for reading and
 * writing; -1 when there is none. */
static int open_mtd(const char *name)
{
	char line[256], want[128], path[32];
	FILE *f = fopen("/proc/mtd", "r");
	int index = -1, n;

	if (!f) {
		fprintf(stderr, "/proc/mtd: %s\n", strerror(errno));
		return -1;
	}
	snprintf(want, sizeof(want), "\"%s\"\n", name);
	while (fgets(line, sizeof(line), f)) {
		const char *q = strchr(line, '"');

		if (q && strcmp(q, want) == 0 && sscanf(line, "mtd%d:", &n) == 1) {
			index = n;
			break;
		}
	}
	fclose(f);
	if (index < 0) {
		fprintf(stderr, "no MTD device named \"%s\"\n", name);
		return -1;
	}
	snprintf(path, sizeof(path), "/dev/mtd%d", index);
	n = open(path, O_RDWR);
	if (n < 0)
		fprintf(stderr, "open %s: %s\n", path, strerror(errno));
	return n;
}

static int check_read(int fd)
{
	uint8_t buf[4096];
	ssize_t got = read(fd, buf, sizeof(buf));
	size_t i;

	if (got != (ssize_t)sizeof(buf)) {
		fprintf(stderr, "read gave %zd (%s)\n", got, got < 0 ? strerror(errno) : "short");
		return 1;
	}
	for (i = 0; i < sizeof(buf); i++) {
		if (buf[i] != PRESET_BYTE) {
			fprintf(stderr, "byte %zu is %#x\n", i, buf[i]);
			return 1;
		}
	}
	return 0;
}

/* Even bytes only: the last byte of each page keeps "write in progress"
 * clear.  The last byte written is 0x56. */
static int check_write(int fd)
{
	uint8_t buf[WRITE_LEN];
	ssize_t put;
	size_t i;

	for (i = 0; i < sizeof(buf); i++)
		buf[i] = (uint8_t)(2 * i);
	put = write(fd, buf, sizeof(buf));
	if (put != (ssize_t)sizeof(buf)) {
		fprintf(stderr, "write gave %zd (%s)\n", put, put < 0 ? strerror(errno) : "short");
		return 1;
	}
	return 0;
}

static int check_erase(int fd)
{
	struct mtd_info_user info;
	struct erase_info_user ei;

	if (ioctl(fd, MEMGETINFO, &info) != 0) {
		fprintf(stderr, "MEMGETINFO: %s\n", strerror(errno));
		return 1;
	}
	ei.start = 0;
	ei.length = info.erasesize;
	if (ioctl(fd, MEMERASE, &ei) != 0) {
		fprintf(stderr, "MEMERASE: %s\n", strerror(errno));
		return 1;
	}
	return 0;
}

static int check_write_fails(int fd)
{
	uint8_t buf[256] = { 0 };
	struct timespec t0, t1;
	ssize_t put;
	int err;
	double s;

	clock_gettime(CLOCK_MONOTONIC, &t0);
	put = write(fd, buf, sizeof(buf));
	err = errno;
	clock_gettime(CLOCK_MONOTONIC, &t1);
	s = (double)(t1.tv_sec - t0.tv_sec) + (double)(t1.tv_nsec - t0.tv_nsec) / 1e9;
	printf("write to the header partition: %zd (%s) after %.1f s\n", put,
	       put < 0 ? strerror(err) : "no error", s);
	if (put != -1 || err != EIO || s > 30) {
		fprintf(stderr, "write gave %zd (%s) after %.1f s\n", put,
			put < 0 ? strerror(err) : "no error", s);
		return 1;
	}
	return 0;
}

int main(int argc, char **argv)
{
	int fd, ret;

	if (argc != 2) {
		fprintf(stderr, "usage: boardctl_mtd_guest read|write|erase|write-fails\n");
		return 2;
	}
	fd = open_mtd(strcmp(argv[1], "write-fails") == 0 ? HEADER_NAME : IMAGE_NAME);
	if (fd < 0)
		return 1;
	if (strcmp(argv[1], "read") == 0)
		ret = check_read(fd);
	else if (strcmp(argv[1], "write") == 0)
		ret = check_write(fd);
	else if (strcmp(argv[1], "erase") == 0)
		ret = check_erase(fd);
	else if (strcmp(argv[1], "write-fails") == 0)
		ret = check_write_fails(fd);
	else
		ret = 2;
	close(fd);
	return ret;
}
