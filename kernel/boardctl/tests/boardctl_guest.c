/*
 * Guest side of boardctl's checks in Debian's kernel: drives the real
 * /dev/cpld over the board window (the host reads the registers back from
 * the window file after the guest has powered off).  The card interrupt
 * line is shared with an e1000 NIC on GSI 11: each NIC interrupt runs the
 * card handler on the window's card status, which the host preset with
 * card causes.
 *
 * Usage: boardctl_guest cookie | cookie-busy | rp-led | no-admin |
 *        card-event | lock-delay | lock-symlink | unload-waiting | no-event
 * Exits 0 when the driver answered as expected, 1 otherwise (with a line
 * on standard error saying what it got).
 */
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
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

/* ---- card interrupts, the fastswitch work and its lock file ---- */

#define CPLD_IRQ_STATUS 0x80057AD8u
#define CPLD_CARD_STATUS 0x80137AC5u
#define CPLD_CARD_CLEAR 0x7AC6u
#define LOCK_FILE "/tmp/sysctrl_i2c.lck"
#define STUB_PROC "/proc/redundancy_stub"
/* The card status the host preset: causes 0-2 and bit 26. */
#define PRESET_CARD 0x04000007u

static void sleep_ms(int ms)
{
	struct timespec ts = { ms / 1000, (ms % 1000) * 1000000L };

	nanosleep(&ts, NULL);
}

/* Makes the NIC interrupt: a datagram to the user-mode network's host
 * (its ARP request, transmit and the answer each raise one). */
static void kick_nic(void)
{
	struct sockaddr_in to;
	int s = socket(AF_INET, SOCK_DGRAM, 0);

	if (s < 0)
		return;
	memset(&to, 0, sizeof(to));
	to.sin_family = AF_INET;
	to.sin_port = htons(9);
	to.sin_addr.s_addr = inet_addr("10.0.2.2");
	sendto(s, "x", 1, 0, (struct sockaddr *)&to, sizeof(to));
	close(s);
}

/* The kind of the head event (0xD8), 0 for none, -1 on error. */
static int head_kind(int fd)
{
	uint8_t rec[5];
	int i;

	if (ioctl(fd, CPLD_IRQ_STATUS, rec) != 0) {
		fprintf(stderr, "0xD8: %s\n", strerror(errno));
		return -1;
	}
	for (i = 0; i < 4; i++)
		if (rec[i])
			return i + 1;
	return 0;
}

/* Takes the queued card events off; 0, or 1 on an error. */
static int drain(int fd)
{
	int kind;

	while ((kind = head_kind(fd)) == 3) {
		if (ioctl(fd, CPLD_CARD_CLEAR, 0UL) != 0) {
			fprintf(stderr, "card clear: %s\n", strerror(errno));
			return 1;
		}
	}
	if (kind != 0)
		fprintf(stderr, "head event of kind %d\n", kind);
	return kind != 0;
}

/* Empties the queue, makes the NIC interrupt and waits up to timeout_ms
 * for /dev/cpld to become readable; 1 when it did. */
static int next_event(int fd, int timeout_ms)
{
	struct pollfd p = { fd, POLLIN, 0 };
	int waited;

	if (drain(fd))
		return 0;
	for (waited = 0; waited < timeout_ms; waited += 500) {
		kick_nic();
		if (poll(&p, 1, 500) == 1 && (p.revents & POLLIN))
			return 1;
	}
	return 0;
}

/* Fast-switch callbacks the redundancy stub has seen. */
static int callbacks(void)
{
	unsigned int sw, cb, soft;
	FILE *f = fopen(STUB_PROC, "r");
	int n = -1;

	if (f && fscanf(f, "switchover %u callbacks %u softirq %u", &sw, &cb, &soft) == 3)
		n = (int)cb;
	if (f)
		fclose(f);
	return n;
}

/* Waits up to timeout_ms for more than n callbacks. */
static int callbacks_after(int n, int timeout_ms)
{
	int waited;

	for (waited = 0; waited < timeout_ms; waited += 100) {
		if (callbacks() > n)
			return 1;
		sleep_ms(100);
	}
	return 0;
}

/* A card cause: poll readable, 0xD8 says card, the status is the preset
 * word, the clear drops it. */
static int check_card_event(int fd)
{
	static const uint8_t want[19] = { 1, 1, 1, 0, 0, 0, 0, 1 };
	uint8_t rec[19];

	if (!next_event(fd, 10000)) {
		fprintf(stderr, "no card event\n");
		return 1;
	}
	if (head_kind(fd) != 3) {
		fprintf(stderr, "0xD8 does not say card\n");
		return 1;
	}
	if (ioctl(fd, CPLD_CARD_STATUS, rec) != 0 || memcmp(rec, want, sizeof(want)) != 0) {
		fprintf(stderr, "card status: %s, bytes %u %u %u ... %u\n", strerror(errno), rec[0],
			rec[1], rec[2], rec[7]);
		return 1;
	}
	if (ioctl(fd, CPLD_CARD_CLEAR, 0UL) != 0) {
		fprintf(stderr, "card clear: %s\n", strerror(errno));
		return 1;
	}
	return 0;
}

/* The lock file with an exclusive flock, as a platform program holds it. */
static int hold_lock(void)
{
	int lock = open(LOCK_FILE, O_RDONLY | O_CREAT, 0600);

	if (lock < 0 || flock(lock, LOCK_EX) != 0) {
		fprintf(stderr, "lock %s: %s\n", LOCK_FILE, strerror(errno));
		return -1;
	}
	return lock;
}

/* While this process holds the lock, a card event calls no callback; once
 * it lets go, the waiting work calls them. */
static int check_lock_delay(int fd)
{
	int lock = hold_lock(), n = callbacks();

	if (lock < 0)
		return 1;
	if (!next_event(fd, 10000)) {
		fprintf(stderr, "no card event\n");
		return 1;
	}
	sleep_ms(500);
	if (callbacks() != n) {
		fprintf(stderr, "callbacks ran while the lock was held\n");
		return 1;
	}
	flock(lock, LOCK_UN);
	close(lock);
	if (!callbacks_after(n, 5000)) {
		fprintf(stderr, "no callback after the lock was let go\n");
		return 1;
	}
	return 0;
}

/* A symlink at the lock file's path is not followed: its target is not
 * created, and the callbacks run. */
static int check_lock_symlink(int fd)
{
	const char *target = "/tmp/lock-target";
	int n, ok, tries;

	unlink(target);
	/* The card line's events go on: a switchover work may make the lock
	 * file again between the unlink and the symlink. */
	for (tries = 0;; tries++) {
		unlink(LOCK_FILE);
		if (symlink(target, LOCK_FILE) == 0)
			break;
		if (errno != EEXIST || tries == 50) {
			fprintf(stderr, "symlink: %s\n", strerror(errno));
			return 1;
		}
		sleep_ms(20);
	}
	n = callbacks();
	ok = next_event(fd, 10000) && callbacks_after(n, 5000);
	if (!ok)
		fprintf(stderr, "no callback with the symlink in place\n");
	if (access(target, F_OK) == 0) {
		fprintf(stderr, "the symlink's target was created\n");
		ok = 0;
	}
	unlink(LOCK_FILE);
	return !ok;
}

/* Runs a command; its exit status, or -1. */
static int run(char *const argv[])
{
	pid_t pid = fork();
	int status;

	if (pid == 0) {
		execvp(argv[0], argv);
		_exit(127);
	}
	if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
		return -1;
	return WEXITSTATUS(status);
}

/* rmmod while the work waits for the lock this process holds: the unload
 * completes and no callback runs. */
static int check_unload_waiting(int fd)
{
	char *const rmmod[] = { "timeout", "20", "rmmod", "boardctl", NULL };
	int lock = hold_lock(), n = callbacks(), rc;

	if (lock < 0)
		return 1;
	if (!next_event(fd, 10000)) {
		fprintf(stderr, "no card event\n");
		return 1;
	}
	/* The open file holds the module: let it go first. */
	close(fd);
	sleep_ms(300);
	rc = run(rmmod);
	sleep_ms(300);
	if (callbacks() != n)
		fprintf(stderr, "callbacks ran\n");
	flock(lock, LOCK_UN);
	close(lock);
	if (rc != 0)
		fprintf(stderr, "rmmod: status %d\n", rc);
	return rc != 0 || callbacks() != n;
}

/* With no card cause in the register, the NIC's interrupts on the shared
 * line queue nothing: poll stays idle while the line's count grows. */
static unsigned long irq11_count(void)
{
	char line[512];
	unsigned long n = 0;
	FILE *f = fopen("/proc/interrupts", "r");

	while (f && fgets(line, sizeof(line), f)) {
		if (sscanf(line, " 11: %lu", &n) == 1)
			break;
	}
	if (f)
		fclose(f);
	return n;
}

static int check_no_event(int fd)
{
	unsigned long before;

	if (drain(fd))
		return 1;
	before = irq11_count();
	if (next_event(fd, 4000)) {
		fprintf(stderr, "an event without a card cause (kind %d)\n", head_kind(fd));
		return 1;
	}
	if (irq11_count() == before) {
		fprintf(stderr, "the NIC raised no interrupt on line 11\n");
		return 1;
	}
	return 0;
}

/* Each check gets /dev/cpld open; it is closed after, unless the check
 * closed it itself. */
static const struct guest_check {
	const char *name;
	int (*check)(int fd);
	int closes;
} guest_checks[] = {
	{ "cookie", check_cookie, 0 },
	{ "cookie-busy", check_cookie_busy, 0 },
	{ "rp-led", check_rp_led, 0 },
	{ "no-admin", check_no_admin, 0 },
	{ "card-event", check_card_event, 0 },
	{ "lock-delay", check_lock_delay, 0 },
	{ "lock-symlink", check_lock_symlink, 0 },
	{ "unload-waiting", check_unload_waiting, 1 },
	{ "no-event", check_no_event, 0 },
};

int main(int argc, char **argv)
{
	size_t i;
	int fd, rc;

	if (argc != 2) {
		fprintf(stderr, "usage: boardctl_guest CHECK\n");
		return 2;
	}
	for (i = 0; i < sizeof(guest_checks) / sizeof(guest_checks[0]); i++) {
		if (strcmp(argv[1], guest_checks[i].name) != 0)
			continue;
		fd = open_cpld();
		if (fd < 0)
			return 1;
		rc = guest_checks[i].check(fd);
		if (!guest_checks[i].closes)
			close(fd);
		return rc;
	}
	fprintf(stderr, "unknown check '%s'\n", argv[1]);
	return 2;
}
