/*
 * libvrfspace: the named network namespaces behind VRFs.
 *
 * A namespace is pinned by the file "/var/run/netns/NAME".  Results are signed
 * 32-bit; a negative value is a negated error number unless a function says
 * otherwise.  Failure lines go to standard error.
 *
 * Namespace names: "", ".", ".." and any name holding '/' are refused with
 * -EINVAL before they become part of a path; a name longer than 255
 * characters is refused with -ENAMETOOLONG (-36).
 */
#ifndef VRFSPACE_H
#define VRFSPACE_H

#include <pthread.h>
#include <stdint.h>

#include "c_api.h"

C_API_BEGIN

/* ---- Namespace entry and exit ------------------------------------------ */

/* Lazily unmounts and removes the namespace file of NAME: 0, -36 or -errno. */
int32_t delete_netns(const char *name) C_NOEXCEPT;

/* Saves the calling thread's network namespace and moves the thread into the
 * existing namespace NAME.  Returns the saved descriptor (hand it back to
 * reset_netns) or a negative result, after which the thread is unmoved and no
 * descriptor is left open. */
int32_t set_netns_no_add(const char *name) C_NOEXCEPT;

/* Moves the calling thread back into the saved namespace FD and closes FD. */
int32_t reset_netns(int32_t fd) C_NOEXCEPT;

/* ---- The NURV kernel transport device "/dev/dev_nurv" ------------------ */

/* Binds (BIND 1) or unbinds (0) the namespace NAME with the NURV device: the
 * ioctl's non-negative result, or -errno. */
int32_t cfg_kernel_dev(const char *name, int32_t bind) C_NOEXCEPT;

/* Gives the namespace NAME the table identifier of IPv4 (IS_IPV4 non-zero) or
 * IPv6.  VALUE is accepted and not used. */
int32_t cfg_kernel_dev_id(const char *name, int32_t is_ipv4, uint32_t table_id,
			  uint16_t value) C_NOEXCEPT;

/* Adds (ADD non-zero) or deletes the SAR table TABLE_ID of the family. */
int32_t cfg_kernel_sar_table(int32_t is_ipv4, uint32_t table_id,
			     int32_t add) C_NOEXCEPT;

/* ---- Preparing a new namespace and running child programs -------------- */

/* Prepares the namespace NAME, just created: loopback up with 127.0.0.1/32,
 * IPv4 forwarding off, bound to the NURV device, and the local port range of
 * "/var/ip_local_port_range" (default 55000 65535).  0 or the negative result
 * of the failing step. */
int32_t cfg_namespace_properties(const char *name) C_NOEXCEPT;

/* Child-side callback of exec_cmd: runs in a forked child, so it may do only
 * async-signal-safe work.  A negative result is a negated error number. */
typedef int32_t (*exec_cmd_fn)(const char *name, uint16_t value);

/* Runs CALLBACK(NAME, VALUE cut to 16 bits) in a child process and waits for
 * it: 0 when the child exits with 0, its exit status negated otherwise, -10
 * when a signal ended it, or -errno when the fork or the wait failed.
 * errno tells the two kinds of negative result apart: when the result is the
 * negated error number of the fork, the wait or CALLBACK itself, errno holds
 * that number; when it is the command's own exit status or its end by a
 * signal, exec_cmd has written the command and how it ended on standard
 * error, and errno is 0. */
int32_t exec_cmd(const char *name, int32_t value, exec_cmd_fn callback) C_NOEXCEPT;

/* Child callbacks for exec_cmd (VALUE is not used).  Each replaces the process
 * with a program and returns -errno only when that fails:
 * "/sbin/sysctl -wq net.ipv4.ip_forward=0", and "/sbin/ip netns add NAME". */
int32_t cfg_namespace_properties_sysctl_child(const char *name,
					      uint16_t value) C_NOEXCEPT;
int32_t vrf_shm_netns_add_child(const char *name, uint16_t value) C_NOEXCEPT;

/* ---- The VRF shared table "/vrf_shm" ---------------------------------- */

#define VRF_SHM_OBJECT "/vrf_shm"   /* POSIX shared memory object */
#define VRF_SHM_SLOTS 4096
#define VRF_SHM_NAME_SIZE 40        /* at most 39 characters and a NUL */
#define VRF_SHM_NO_TABLE 0xFFFFu    /* table identifier: none */

enum vrf_shm_slot_state {
	VRF_SHM_SLOT_EMPTY = 0,     /* never used */
	VRF_SHM_SLOT_IN_USE = 1,
	VRF_SHM_SLOT_DELETED = 2,
};

struct vrf_shm_slot {
	uint8_t state;              /* enum vrf_shm_slot_state */
	uint8_t ns_created;         /* 1 once the namespace is created and configured */
	uint8_t pad0[2];
	uint32_t ipv4_table_id;     /* VRF_SHM_NO_TABLE: none */
	uint32_t ipv6_table_id;
	uint16_t af_value;          /* value of the last successful vrf_shm_config_af */
	char name[VRF_SHM_NAME_SIZE];
	uint8_t pad1[2];
};

/* The shared object, 229,424 bytes; slot i at offset 44 + 56 * i. */
struct vrf_shm_table {
	pthread_mutex_t mutex;      /* robust, process-shared */
	int32_t count;              /* slots in use */
	struct vrf_shm_slot slots[VRF_SHM_SLOTS];
	uint8_t pad[4];
};

struct vrf_shm_info {
	uint32_t count;             /* slots in use, table-wide */
	uint8_t ns_created;
	uint8_t untouched[3];       /* left as they were */
	uint32_t ipv4_table_id;
	uint32_t ipv6_table_id;
};

/* Maps the table, creating and initialising "/vrf_shm" when it does not
 * exist (owned by the caller, mode 0600).  An existing object not owned by
 * root, or not of the table's size, is refused.  Null when the table can be
 * neither mapped nor created. */
struct vrf_shm_table *vrf_shm_create(void) C_NOEXCEPT;

/* Registers the VRF NAME: 0; -17 when it is registered already; -12 when the
 * table is full; -36 for a name of 40 characters or more; -22 for a name that
 * cannot be a namespace name; or the negative result of mapping or locking. */
int32_t vrf_shm_add_vrf(const char *name) C_NOEXCEPT;

/* Removes the VRF NAME: deletes its SAR tables, and when its namespace was
 * created (or a create or delete of it was cut short) resets its table
 * identifiers, unbinds and removes the namespace.  Does nothing in a process
 * that has not mapped the table. */
void vrf_shm_delete_vrf(const char *name) C_NOEXCEPT;

/* Sets the IPv4 (IS_IPV4 non-zero) or IPv6 table identifier of the VRF NAME
 * and stores the low 16 bits of VALUE: 0; -1 when this process has not mapped
 * the table; -2 when NAME is not registered; -3 when the NURV table-identifier
 * call failed; -4 when the SAR table call failed (the slot is unchanged). */
int32_t vrf_shm_config_af(const char *name, int32_t is_ipv4, uint32_t table_id,
			  uint32_t value) C_NOEXCEPT;

/* Makes sure the namespace of the registered VRF NAME exists and is
 * configured (creating it with "/sbin/ip netns add NAME"): 0; -2 when NAME is
 * not registered; or the negative result of creation or configuration.  A
 * result of exec_cmd's command (ip's exit status, or -10) comes with errno 0
 * as exec_cmd left it. */
int32_t vrf_shm_find_or_add_namespace(const char *name) C_NOEXCEPT;

/* Reads the entry of NAME into INFO (when not null): 0 or -2. */
int32_t vrf_shm_get_info(const char *name, struct vrf_shm_info *info) C_NOEXCEPT;

/* Calls CALLBACK with every slot in use, in slot order, with the table locked
 * (a table operation called from CALLBACK fails with -EDEADLK): 0. */
int32_t vrf_shm_walk_table(void (*callback)(struct vrf_shm_slot *slot)) C_NOEXCEPT;

/* ---- Entry points --------------------------------------------------------- */

/* Makes sure the namespace NAME exists; names beginning "vrf." are created
 * and configured through the table on first use.  0 or a negative result;
 * errno 0 with a negative result: the result is ip's own exit status or -10
 * for a signal (see exec_cmd), not an error number. */
int32_t find_or_create_netns(const char *name) C_NOEXCEPT;

/* find_or_create_netns, then as set_netns_no_add. */
int32_t set_netns(const char *name) C_NOEXCEPT;

/* Like set_netns, and gives the calling thread a private mount namespace
 * with its own "/sys" and the files of "/etc/netns/NAME" bound over those of
 * "/etc".  0 with both saved descriptors stored (hand them to
 * reset_netns_with_etc); -22 for a null out pointer; otherwise a negative
 * result, after which the thread is back in both of its namespaces and no
 * descriptor is left open. */
int32_t set_netns_with_etc(const char *name, int32_t *net_fd, int32_t *mnt_fd) C_NOEXCEPT;

/* Moves back into both saved namespaces and closes both descriptors: 0 or the
 * last negated error number.  The working directory is then "/". */
int32_t reset_netns_with_etc(int32_t net_fd, int32_t mnt_fd) C_NOEXCEPT;

C_API_END

#endif /* VRFSPACE_H */
