// The check made of every file this system opens by a fixed name in /tmp.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

namespace records {

// 0 when the open file is one only its owner can have written: a regular
// file owned by root or by this process's effective user, writable by
// neither group nor others, and (when SINGLE_LINK) with no second name.
// Otherwise EPERM.
int check_trusted_file(int fd, bool single_link) noexcept;
int check_trusted_stat(const struct stat& st, bool single_link) noexcept;

// Opens PATH, a file only this system writes, with vouch::open_fixed_file
// (an object that is not ours gives way to a new file made exclusively);
// when the object could not be replaced, logs so.  The descriptor, or -1
// with errno set.
int open_fixed_logged(const char* path, int flags, mode_t mode) noexcept;

}  // namespace records
