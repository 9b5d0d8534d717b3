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
 * when a signal ended it, or -errno when the fork or the wait failed. */
int32_t exec_cmd(const char *name, int32_t value, exec_cmd_fn callback) C_NOEXCEPT;

/* Child callbacks for exec_cmd (VALUE is not used).  Each replaces the process
 * with a program and returns -errno only when that fails:
 * "/sbin/sysctl -wq net.ipv4.ip_forward=0", and "/sbin/ip netns add NAME". */
int32_t cfg_namespace_properties_sysctl_child(const char *name,
					      uint16_t value) C_NOEXCEPT;
int32_t vrf_shm_netns_add_child(const char *name, uint16_t value) C_NOEXCEPT;

C_API_END

#endif /* VRFSPACE_H */
