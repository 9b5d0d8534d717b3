/*
 * Guest side of the sample module's checks: drives /dev/uksample from inside
 * the test guest.  Usage: uksample_guest echo IN EXPECTED | timer | copy |
 * protected | sysfs-writes
 * Exits 0 when the module answered as expected, 1 otherwise (with a line on
 * standard error saying what it got).
 */
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include "uksample_ioctl.h"

/* Gives the descriptor, or a negative value once the reason is printed. main opens the device
   before it picks a check, so even sysfs-writes, which never uses this descriptor, needs it. */
static int open_device(void)
{
	int fd = open("/dev/uksample", O_RDWR);

	if (fd < 0)
		fprintf(stderr, "open /dev/uksample: %s\n", strerror(errno));
	return fd;
}

/* One struct carries the value both ways. out starts at 0, so a call that succeeds without writing
   a reply fails the comparison unless 0 is expected. */
static int check_echo(int fd, uint32_t in, uint32_t expected)
{
	struct uksample_echo e = { .in = in, .out = 0 };

	if (ioctl(fd, UKSAMPLE_IOC_ECHO, &e) != 0) {
		fprintf(stderr, "ECHO: %s\n", strerror(errno));
		return 1;
	}
	if (e.out != expected) {
		fprintf(stderr, "ECHO %u gave %u, expected %u\n", in, e.out, expected);
		return 1;
	}
	return 0;
}

static int check_timer(int fd)
{
	struct uksample_stats before, after;
	uint32_t ms = 10;
	struct timespec pause = { 0, 100 * 1000 * 1000 };

	/* The first figures are read before the timer is armed; read afterwards, they could already
	   count it. */
	if (ioctl(fd, UKSAMPLE_IOC_STATS, &before) != 0 ||
	    ioctl(fd, UKSAMPLE_IOC_ARM_TIMER, &ms) != 0) {
		fprintf(stderr, "STATS/ARM_TIMER: %s\n", strerror(errno));
		return 1;
	}
	nanosleep(&pause, NULL);
	if (ioctl(fd, UKSAMPLE_IOC_STATS, &after) != 0) {
		fprintf(stderr, "STATS: %s\n", strerror(errno));
		return 1;
	}
	/* Both counters must rise by exactly one, say from 3 and 3 to 4 and 4. A result of 4 and 3
	   means the timer ran outside softirq, 5 and 5 that it ran twice. */
	if (after.timers != before.timers + 1 ||
	    after.timers_in_softirq != before.timers_in_softirq + 1) {
		fprintf(stderr, "timer ran %u times (%u in softirq), expected once in softirq\n",
			after.timers - before.timers,
			after.timers_in_softirq - before.timers_in_softirq);
		return 1;
	}
	return 0;
}

static int check_copy(int fd)
{
	static const char text[] = "copied through the kernel";
	struct uksample_copy c;

	memset(&c, 0, sizeof(c));
	c.src = (uintptr_t)text;
	c.len = sizeof(text);
	if (ioctl(fd, UKSAMPLE_IOC_COPY, &c) != 0) {
		fprintf(stderr, "COPY: %s\n", strerror(errno));
		return 1;
	}
	if (c.missed != 0 || memcmp(c.data, text, sizeof(text)) != 0) {
		fprintf(stderr, "COPY: missed %u, data differs\n", c.missed);
		return 1;
	}
	/* An address no process can read: the kernel reports every byte missed. */
	c.src = 0xffff800000000000ULL;
	c.len = 16;
	/* The call itself must still succeed: an unreadable source shows in missed, not as the EFAULT
	   that check_protected expects for a bad argument struct. */
	if (ioctl(fd, UKSAMPLE_IOC_COPY, &c) != 0 || c.missed != 16) {
		fprintf(stderr, "COPY from a kernel address: missed %u, expected 16\n", c.missed);
		return 1;
	}
	return 0;
}

/* Copies to and from pages whose protection refuses them fail with EFAULT. */
static int check_protected(int fd)
{
	/* Two adjacent pages: the first refuses every access, the second only writes. ECHO at the
	   first thus fails on reading its argument, at the second on writing its reply. */
	long page = sysconf(_SC_PAGESIZE);
	unsigned char *mem = mmap(NULL, 2 * page, PROT_READ | PROT_WRITE,
				  MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
	struct uksample_stats st;
	int bad = 0;

	if (mem == MAP_FAILED || mprotect(mem, page, PROT_NONE) ||
	    mprotect(mem + page, page, PROT_READ)) {
		fprintf(stderr, "mmap/mprotect: %s\n", strerror(errno));
		return 1;
	}
	if (ioctl(fd, UKSAMPLE_IOC_ECHO, mem) != -1 || errno != EFAULT)
		bad |= 1;
	if (ioctl(fd, UKSAMPLE_IOC_STATS, mem) != -1 || errno != EFAULT)
		bad |= 2;
	if (ioctl(fd, UKSAMPLE_IOC_ECHO, mem + page) != -1 || errno != EFAULT)
		bad |= 4;
	if (ioctl(fd, UKSAMPLE_IOC_ARM_TIMER, mem) != -1 || errno != EFAULT)
		bad |= 8;
	/* An ordinary call afterwards shows that the refused ones left the device answering. Failed
	   cases add up as bits: 4 and 16 together print 0x14. */
	if (ioctl(fd, UKSAMPLE_IOC_STATS, &st) != 0)
		bad |= 16;
	munmap(mem, 2 * page);
	if (bad)
		fprintf(stderr, "protected pages: failed cases %#x\n", bad);
	return bad != 0;
}

static int expect_log(const char *path, const char *want)
{
	/* Zero-filled, with one byte held back from the read, so strcmp always finds an end. */
	char got[64] = "";
	int fd = open(path, O_RDONLY);
	ssize_t n = fd < 0 ? -1 : read(fd, got, sizeof(got) - 1);

	if (fd >= 0)
		close(fd);
	if (n < 0 || strcmp(got, want) != 0) {
		fprintf(stderr, "%s: '%s', expected '%s'\n", path, n < 0 ? strerror(errno) : got,
			want);
		return 1;
	}
	return 0;
}

/* An empty write never reaches store; a page does, whole; more than a page
 * is cut to one. */
static int check_sysfs_writes(void)
{
	static const char path[] = "/sys/devices/platform/uksample/store_log";
	static char text[5000];
	int fd = open(path, O_WRONLY);
	ssize_t n0, n1, n2;

	if (fd < 0) {
		fprintf(stderr, "open %s: %s\n", path, strerror(errno));
		return 1;
	}
	memset(text, '7', sizeof(text));
	/* The log must still stand at 0 calls here, so no earlier write may have been counted. */
	n0 = write(fd, text, 0);
	if (expect_log(path, "calls 0 len 0\n"))
		return 1;
	n1 = write(fd, text, 4096);
	if (expect_log(path, "calls 1 len 4096\n"))
		return 1;
	/* Of the 5000 bytes 4096 are taken; the other 904 are not sent again, as that would make a
	   third call. */
	n2 = write(fd, text, sizeof(text));
	if (expect_log(path, "calls 2 len 4096\n"))
		return 1;
	close(fd);
	if (n0 != 0 || n1 != 4096 || n2 != 4096) {
		fprintf(stderr, "writes returned %zd %zd %zd, expected 0 4096 4096\n", n0, n1, n2);
		return 1;
	}
	return 0;
}

int main(int argc, char **argv)
{
	int fd, rc = 1;

	if (argc < 2) {
		fprintf(stderr, "usage: uksample_guest echo IN EXPECTED | timer | copy | protected | sysfs-writes\n");
		return 2;
	}
	fd = open_device();
	if (fd < 0)
		return 1;
	/* Base 0 takes decimal, octal or 0x hexadecimal numbers. echo with any other number of
	   arguments falls through to the unknown-check line and leaves rc at 1. */
	if (strcmp(argv[1], "echo") == 0 && argc == 4)
		rc = check_echo(fd, strtoul(argv[2], NULL, 0), strtoul(argv[3], NULL, 0));
	else if (strcmp(argv[1], "timer") == 0)
		rc = check_timer(fd);
	else if (strcmp(argv[1], "copy") == 0)
		rc = check_copy(fd);
	else if (strcmp(argv[1], "protected") == 0)
		rc = check_protected(fd);
	else if (strcmp(argv[1], "sysfs-writes") == 0)
		rc = check_sysfs_writes();
	else
		fprintf(stderr, "unknown check '%s'\n", argv[1]);
	close(fd);
	return rc;
}
