/*
 * Guest side of the board window drivers' checks in Debian's kernel
 * (cagectl, guardchip, powerfeed and tesselbus): drives their real device
 * nodes over the board window (the host reads the window file back after
 * the guest has powered off).
 *
 * Usage:
 *   boardwin_guest port NODE PORT STATUS    the port status command gives STATUS
 *   boardwin_guest version NODE VERSION     the version command gives VERSION
 *   boardwin_guest zero NODE                unrelated commands all give 0
 *   boardwin_guest no-admin NODE CMD        a child without CAP_SYS_ADMIN gets EPERM
 *   boardwin_guest tessel-read ADDR HEX     reading the bytes HEX at chip address ADDR
 *   boardwin_guest tessel-write ADDR HEX    writing the bytes HEX at ADDR
 *   boardwin_guest tessel-write-fault ADDR COUNT
 *                                           a write from a buffer whose second page
 *                                           is unmapped gives EFAULT
 *   boardwin_guest tessel-refusals          requests outside the ranges give EINVAL
 *   boardwin_guest tessel-second-open       a second open fails with errno 512
 * Numbers are C literals (0x...).  Exits 0 when the driver answered as
 * expected, 1 otherwise (with a line on standard error saying what it got).
 */
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <linux/capability.h>

#define IOC_SFP_GET_PORT_STAT 0x80025300u
#define SECURE_FPGA_GET_VERSION 0x80045301u
#define IOCTL_TESSEL_RW 0xC0187865u
#define TESSEL_NODE "/dev/tessel"

struct tessel_rw {
	uint32_t op;
	uint32_t addr;
	uint32_t count;
	uint32_t reserved;
	uint64_t buf;
};

static unsigned long number(const char *s)
{
	return strtoul(s, NULL, 0);
}

static int open_node(const char *node)
{
	int fd = open(node, O_RDWR);

	if (fd < 0)
		fprintf(stderr, "open %s: %s\n", node, strerror(errno));
	return fd;
}

static int check_port(int fd, unsigned long port, unsigned long want)
{
	uint8_t rec[2] = { (uint8_t)port, 0xEE };

	if (ioctl(fd, IOC_SFP_GET_PORT_STAT, rec) != 0) {
		fprintf(stderr, "port %lu: %s\n", port, strerror(errno));
		return 1;
	}
	if (rec[0] != port || rec[1] != want) {
		fprintf(stderr, "port %lu: record {%u, %#x}, expected status %#lx\n", port, rec[0],
			rec[1], want);
		return 1;
	}
	return 0;
}

static int check_version(int fd, unsigned long want)
{
	uint32_t v = 0;

	if (ioctl(fd, SECURE_FPGA_GET_VERSION, &v) != 0) {
		fprintf(stderr, "version: %s\n", strerror(errno));
		return 1;
	}
	if (v != want) {
		fprintf(stderr, "version %#x, expected %#lx\n", v, want);
		return 1;
	}
	return 0;
}

static int check_zero(int fd)
{
	static const unsigned long cmds[] = { 0, 0x5300, IOC_SFP_GET_PORT_STAT,
					      SECURE_FPGA_GET_VERSION, IOCTL_TESSEL_RW,
					      0xFFFFFFFF };
	uint8_t buf[32];
	size_t i;

	for (i = 0; i < sizeof(cmds) / sizeof(cmds[0]); i++) {
		memset(buf, 0xEE, sizeof(buf));
		if (ioctl(fd, cmds[i], buf) != 0) {
			fprintf(stderr, "command %#lx: %s\n", cmds[i], strerror(errno));
			return 1;
		}
		if (buf[0] != 0xEE || buf[31] != 0xEE) {
			fprintf(stderr, "command %#lx wrote to the buffer\n", cmds[i]);
			return 1;
		}
	}
	return 0;
}

/* In a child without CAP_SYS_ADMIN, cmd on an open node gives EPERM. */
static int check_no_admin(const char *node, unsigned long cmd)
{
	int fd = open_node(node);
	pid_t pid;
	int status;

	if (fd < 0)
		return 1;
	pid = fork();
	if (pid < 0) {
		fprintf(stderr, "fork: %s\n", strerror(errno));
		return 1;
	}
	if (pid == 0) {
		struct __user_cap_header_struct hdr = { _LINUX_CAPABILITY_VERSION_3, 0 };
		struct __user_cap_data_struct data[2];
		uint8_t buf[32] = { 0 };

		memset(data, 0, sizeof(data));
		if (syscall(SYS_capget, &hdr, data) != 0)
			_exit(2);
		data[0].effective &= ~(1u << CAP_SYS_ADMIN);
		if (syscall(SYS_capset, &hdr, data) != 0)
			_exit(2);
		if (ioctl(fd, cmd, buf) == 0 || errno != EPERM) {
			fprintf(stderr, "without CAP_SYS_ADMIN: %s, expected EPERM\n", strerror(errno));
			_exit(1);
		}
		_exit(0);
	}
	close(fd);
	if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
		fprintf(stderr, "the child did not exit\n");
		return 1;
	}
	return WEXITSTATUS(status);
}

/* Parses hex into bytes (at most max); gives the count or -1. */
static long hex_bytes(const char *hex, uint8_t *out, size_t max)
{
	size_t n = strlen(hex) / 2, i;

	if (strlen(hex) % 2 || n > max)
		return -1;
	for (i = 0; i < n; i++) {
		unsigned int b;

		if (sscanf(hex + 2 * i, "%2x", &b) != 1)
			return -1;
		out[i] = (uint8_t)b;
	}
	return (long)n;
}

static long tessel_rw(int fd, uint32_t op, uint32_t addr, uint32_t count, void *buf)
{
	struct tessel_rw rw = { op, addr, count, 0, (uint64_t)(uintptr_t)buf };

	return ioctl(fd, IOCTL_TESSEL_RW, &rw);
}

static int tessel_read(const char *addr, const char *hex)
{
	uint8_t want[256], got[256];
	long n = hex_bytes(hex, want, sizeof(want));
	int fd = open_node(TESSEL_NODE);
	long i;

	if (fd < 0 || n <= 0)
		return 1;
	memset(got, 0xEE, sizeof(got));
	if (tessel_rw(fd, 0, (uint32_t)number(addr), (uint32_t)n, got) != 0) {
		fprintf(stderr, "read at %s: %s\n", addr, strerror(errno));
		return 1;
	}
	for (i = 0; i < n; i++) {
		if (got[i] != want[i]) {
			fprintf(stderr, "read at %s: byte %ld is %#x, expected %#x\n", addr, i, got[i],
				want[i]);
			return 1;
		}
	}
	return 0;
}

static int tessel_write(const char *addr, const char *hex)
{
	uint8_t bytes[256];
	long n = hex_bytes(hex, bytes, sizeof(bytes));
	int fd = open_node(TESSEL_NODE);

	if (fd < 0 || n <= 0)
		return 1;
	if (tessel_rw(fd, 1, (uint32_t)number(addr), (uint32_t)n, bytes) != 0) {
		fprintf(stderr, "write at %s: %s\n", addr, strerror(errno));
		return 1;
	}
	return 0;
}

/* A write of count bytes from a buffer that starts count / 2 bytes before
 * an unmapped page. */
static int tessel_write_fault(const char *addr, const char *count)
{
	long page = sysconf(_SC_PAGESIZE);
	uint32_t n = (uint32_t)number(count);
	int fd = open_node(TESSEL_NODE);
	uint8_t *p;

	if (fd < 0)
		return 1;
	p = mmap(NULL, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
	if (p == MAP_FAILED || munmap(p + page, page) != 0) {
		fprintf(stderr, "mmap: %s\n", strerror(errno));
		return 1;
	}
	memset(p, 0x3C, page);
	if (tessel_rw(fd, 1, (uint32_t)number(addr), n, p + page - n / 2) == 0 || errno != EFAULT) {
		fprintf(stderr, "write from a faulting buffer: %s, expected EFAULT\n",
			strerror(errno));
		return 1;
	}
	return 0;
}

static int tessel_refusals(void)
{
	static const struct {
		uint32_t op, addr, count;
	} rows[] = {
		{ 0, 0x0000, 0x25 },	  /* past range 0 */
		{ 0, 0x0020, 0x10 },	  /* past range 0 */
		{ 0, 0x0000, 0 },	  /* count 0 */
		{ 0, 0xFFFFFFF0, 0x20 },  /* past 0xFFFFFFFF */
		{ 1, 0x00F4, 1 },	  /* between ranges */
		{ 2, 0x00F0, 4 },	  /* operation 2 */
	};
	uint8_t buf[64];
	int fd = open_node(TESSEL_NODE);
	size_t i;

	if (fd < 0)
		return 1;
	for (i = 0; i < sizeof(rows) / sizeof(rows[0]); i++) {
		if (tessel_rw(fd, rows[i].op, rows[i].addr, rows[i].count, buf) == 0 ||
		    errno != EINVAL) {
			fprintf(stderr, "op %u at %#x count %#x: %s, expected EINVAL\n", rows[i].op,
				rows[i].addr, rows[i].count, strerror(errno));
			return 1;
		}
	}
	return 0;
}

static int tessel_second_open(void)
{
	int fd = open_node(TESSEL_NODE);

	if (fd < 0)
		return 1;
	if (open(TESSEL_NODE, O_RDWR) >= 0 || errno != 512) {
		fprintf(stderr, "second open: errno %d, expected 512\n", errno);
		return 1;
	}
	close(fd);
	fd = open_node(TESSEL_NODE);
	return fd < 0;
}

int main(int argc, char **argv)
{
	const char *what = argc > 1 ? argv[1] : "";
	int fd;

	if (!strcmp(what, "port") && argc == 5) {
		fd = open_node(argv[2]);
		return fd < 0 || check_port(fd, number(argv[3]), number(argv[4]));
	}
	if (!strcmp(what, "version") && argc == 4) {
		fd = open_node(argv[2]);
		return fd < 0 || check_version(fd, number(argv[3]));
	}
	if (!strcmp(what, "zero") && argc == 3) {
		fd = open_node(argv[2]);
		return fd < 0 || check_zero(fd);
	}
	if (!strcmp(what, "no-admin") && argc == 4)
		return check_no_admin(argv[2], number(argv[3]));
	if (!strcmp(what, "tessel-read") && argc == 4)
		return tessel_read(argv[2], argv[3]);
	if (!strcmp(what, "tessel-write") && argc == 4)
		return tessel_write(argv[2], argv[3]);
	if (!strcmp(what, "tessel-write-fault") && argc == 4)
		return tessel_write_fault(argv[2], argv[3]);
	if (!strcmp(what, "tessel-refusals") && argc == 2)
		return tessel_refusals();
	if (!strcmp(what, "tessel-second-open") && argc == 2)
		return tessel_second_open();
	fprintf(stderr, "usage: boardwin_guest port|version|zero|no-admin|tessel-... (see source)\n");
	return 2;
}
