/*
 * labelprep: run once early in boot.  It makes the kernel refuse unsigned
 * modules from then on and, unless the SELinux configuration disables
 * SELinux, loads the policy and relabels the file system.
 *
 * The two platform hooks are plain functions of the program, kept in a
 * translation unit of their own so that a platform build can supply its own.
 */
#ifndef LABELPREP_H
#define LABELPREP_H

#include "c_api.h"

C_API_BEGIN

/* The whole run; its result is the program's exit status: the first non-zero
 * result of the steps, else the post-policy hook's result. */
int labelprep_run(void) C_NOEXCEPT;

/* Writes "Y\n" into the kernel's module signature switch.  Best effort: a
 * switch that cannot be opened or written changes nothing. */
void enforce_module_signatures(void) C_NOEXCEPT;

/* Puts "/platform-specific/NAME/etc/selinux" in place of "/etc/selinux",
 * keeping the default directory as "/etc/selinux.bootstrap": 0, or -1 when a
 * rename fails or the path does not fit its 128-byte buffer. */
int install_platform_policy(const char *name) C_NOEXCEPT;

/* Relabels ROOT with /sbin/setfiles; the result is run_program's. */
int run_setfiles(const char *root) C_NOEXCEPT;

/* Starts PATH with ARGV (null-terminated) and this program's environment and
 * waits for it.  The result is the child's exit status, or the number of the
 * signal that killed it, or the error number of a failed fork or wait.  A
 * program that cannot be started counts as success (0): the child says so in
 * one line on standard error. */
int run_program(const char *path, char *const argv[]) C_NOEXCEPT;

/* The name of the platform's policy directory under "/platform-specific",
 * or a null pointer for none. */
const char *platform_policy_dir(void) C_NOEXCEPT;

/* Called last, after the policy is loaded and the file system relabelled;
 * its result is the run's result. */
int platform_post_policy_hook(void) C_NOEXCEPT;

C_API_END

#endif /* LABELPREP_H */
