/*
 * Guest side of boardctl's checks in Debian's kernel: drives the real
 * /dev/cpld over the board window (the host reads the registers back from
 * the window file after the guest has powered off).
 *
 * Usage: boardctl_guest cookie | cookie-busy | rp-led | no-admin
 * Exits 0 when the driver answered as expected, 1 otherwise (with a line
 * on standard error saying what it got).
 */
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <linux/capability.h>

#include "cpld_constants.h"

#define CPLD_GET_MAGIC_COOKIE 0x80087A83u
#define CPLD_SET_MAGIC_COOKIE 0x40087A84u
#define CPLD_RP_LED_ON 0x7AB8u
#define CPLD_RP_LED_OFF 0x7ABAu

/* The cookie the checks set: valid, type 3, value 0x5A. */
#define COOKIE_TYPE 3
#define COOKIE_VALUE 0x5A
#define COOKIE_WORD \
	(0x80000000u | (COOKIE_TYPE << 28) | (CPLD_COOKIE_SIGNATURE << 8) | COOKIE_VALUE)

struct cookie_record {
	uint8_t valid;
	uint8_t type;
	uint8_t value;
	uint8_t zero;
	uint32_t raw;
};

static int open_cpld(void)
{
	int fd = open("/dev/cpld", O_RDWR);

	if (fd < 0)
		fprintf(stderr, "open /dev/cpld: %s\n", strerror(errno));
	return fd;
}

static int get_cookie(int fd, struct cookie_record *rec)
{
	memset(rec, 0xEE, sizeof(*rec));
	if (ioctl(fd, CPLD_GET_MAGIC_COOKIE, rec) != 0) {
		fprintf(stderr, "cookie get: %s\n", strerror(errno));
		return 1;
	}
	if (rec->valid != 1 || rec->type != COOKIE_TYPE || rec->value != COOKIE_VALUE ||
	    rec->zero != 0 || rec->raw != (COOKIE_WORD & 0x7FFFFFFFu)) {
		fprintf(stderr, "cookie get: valid %u type %u value %#x zero %u raw %#x\n",
			rec->valid, rec->type, rec->value, rec->zero, rec->raw);
		return 1;
	}
	return 0;
}

static int check_cookie(int fd)
{
	struct cookie_record set = { 1, COOKIE_TYPE, COOKIE_VALUE, 0, 0 };
	struct cookie_record got;

	if (ioctl(fd, CPLD_SET_MAGIC_COOKIE, &set) != 0) {
		fprintf(stderr, "cookie set: %s\n", strerror(errno));
		return 1;
	}
	return get_cookie(fd, &got);
}

/* A valid cookie stands: a further set gives EBUSY and changes nothing. */
static int check_cookie_busy(int fd)
{
	struct cookie_record set = { 1, 1, 0x11, 0, 0 };
	struct cookie_record got;

	if (ioctl(fd, CPLD_SET_MAGIC_COOKIE, &set) == 0 || errno != EBUSY) {
		fprintf(stderr, "second cookie set: %s, expected EBUSY\n", strerror(errno));
		return 1;
	}
	return get_cookie(fd, &got);
}

/* LED on with bits 0, 1, 3 and 4, then off with bit 0: bits 1, 8 and 31
 * stay lit in rp_led_control (the host checks the register). */
static int check_rp_led(int fd)
{
	if (ioctl(fd, CPLD_RP_LED_ON, 0x1BUL) != 0 || ioctl(fd, CPLD_RP_LED_OFF, 0x01UL) != 0) {
		fprintf(stderr, "RP LED on/off: %s\n", strerror(errno));
		return 1;
	}
	return 0;
}

/* A process without CAP_SYS_ADMIN gets EPERM. */
static int check_no_admin(int fd)
{
	pid_t pid = fork();
	int status;

	if (pid < 0) {
		fprintf(stderr, "fork: %s\n", strerror(errno));
		return 1;
	}
	if (pid == 0) {
		struct __user_cap_header_struct hdr = { _LINUX_CAPABILITY_VERSION_3, 0 };
		struct __user_cap_data_struct data[2];
		struct cookie_record rec;

		memset(data, 0, sizeof(data));
		if (syscall(SYS_capget, &hdr, data) != 0)
			_exit(2);
		data[CAP_SYS_ADMIN / 32].effective &= ~(1u << (CAP_SYS_ADMIN % 32));
		if (syscall(SYS_capset, &hdr, data) != 0)
			_exit(3);
		if (ioctl(fd, CPLD_GET_MAGIC_COOKIE, &rec) == 0)
			_exit(4);
		_exit(errno == EPERM ? 0 : 5);
	}
	if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
		fprintf(stderr, "child without CAP_SYS_ADMIN: status %#x, expected EPERM\n", status);
		return 1;
	}
	return 0;
}

int main(int argc, char **argv)
{
	int fd, rc = 1;

	if (argc != 2) {
		fprintf(stderr, "usage: boardctl_guest cookie | cookie-busy | rp-led | no-admin\n");
		return 2;
	}
	fd = open_cpld();
	if (fd < 0)
		return 1;
	if (strcmp(argv[1], "cookie") == 0)
		rc = check_cookie(fd);
	else if (strcmp(argv[1], "cookie-busy") == 0)
		rc = check_cookie_busy(fd);
	else if (strcmp(argv[1], "rp-led") == 0)
		rc = check_rp_led(fd);
	else if (strcmp(argv[1], "no-admin") == 0)
		rc = check_no_admin(fd);
	else
		fprintf(stderr, "unknown check '%s'\n", argv[1]);
	close(fd);
	return rc;
}
