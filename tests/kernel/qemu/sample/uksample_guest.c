/*
 * Guest side of the sample module's checks: drives /dev/uksample from inside
 * the test guest.  Usage: uksample_guest echo IN EXPECTED | timer | copy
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
#include <time.h>
#include <unistd.h>

#include "uksample_ioctl.h"

static int open_device(void)
{
	int fd = open("/dev/uksample", O_RDWR);

	if (fd < 0)
		fprintf(stderr, "open /dev/uksample: %s\n", strerror(errno));
	return fd;
}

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
	if (ioctl(fd, UKSAMPLE_IOC_COPY, &c) != 0 || c.missed != 16) {
		fprintf(stderr, "COPY from a kernel address: missed %u, expected 16\n", c.missed);
		return 1;
	}
	return 0;
}

int main(int argc, char **argv)
{
	int fd, rc = 1;

	if (argc < 2) {
		fprintf(stderr, "usage: uksample_guest echo IN EXPECTED | timer | copy\n");
		return 2;
	}
	fd = open_device();
	if (fd < 0)
		return 1;
	if (strcmp(argv[1], "echo") == 0 && argc == 4)
		rc = check_echo(fd, strtoul(argv[2], NULL, 0), strtoul(argv[3], NULL, 0));
	else if (strcmp(argv[1], "timer") == 0)
		rc = check_timer(fd);
	else if (strcmp(argv[1], "copy") == 0)
		rc = check_copy(fd);
	else
		fprintf(stderr, "unknown check '%s'\n", argv[1]);
	close(fd);
	return rc;
}
