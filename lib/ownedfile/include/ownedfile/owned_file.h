// Opening files that lie in directories every local user can write (/tmp,
// /dev/shm), so that no other user can plant or change what this system
// reads or writes there.  The one rule for such files, used by libvouch and
// by the measurement exchange.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "ownedfile/file_descriptor.h"

namespace ownedfile {

// True for a regular file owned by root or by this process's effective user
// and writable by neither group nor others; with SINGLE_LINK it must also
// have no second name.
bool owned_file_status(const struct stat& st, bool single_link);

// The same of the open file FD: 0 when it holds, EPERM when it does not, or
// the errno of a failed fstat.
int check_owned_file(int fd, bool single_link) noexcept;

// Opens PATH for reading when owned_file_status holds for it; a symbolic
// link in the last component is not followed.  The descriptor, or -1 as for
// a file that cannot be opened.
int open_owned_file(const char* path, bool single_link = false);

// How a file is opened: open(2) itself, or a caller's own opener (libvouch's
// traced cs_open, SQLite's file layer).
using FileOpener = int (*)(const char* path, int flags, mode_t mode);
int plain_open(const char* path, int flags, mode_t mode);

// What open_fixed_file does with a regular file of root or of this user
// that fails owned_file_status (a second name, or writable by group or
// others): leaves it as it is and opens nothing, or treats it as an object
// that is not ours.
enum class Misfit { kRefuse, kReplace };

// Clears PATH of the object SEEN there (as lstat saw it): renames it, never
// over anything, to a hidden name in the same folder that only this call
// picks (".NAME." and 16 random hexadecimal digits, picked again while that
// name is taken), then removes it there unless it is a directory that holds
// entries, which stays aside as it is.  IN_PLACE, when given, runs right
// after the move, while the name is free and before the object moved is
// removed: the caller's own file takes the name there, so another user has
// as little time as can be to take it again.  No link is followed, nothing
// inside a directory is looked at or removed, and nothing is removed under
// a name that does not hold the object moved.  0 once the name no longer
// holds SEEN (also when it went, or the name came to hold another object,
// before the move: that object is put back and IN_PLACE does not run), or
// the errno of a failed move.
int move_aside(const char* path, const struct stat& seen,
               const std::function<void()>& in_place = nullptr) noexcept;

// Opens PATH with FLAGS and MODE, through OPEN_FILE, as a file that only
// this system writes: no link is followed, a FIFO does not block, and the
// file must pass owned_file_status with one name.  An object there that is
// not ours (another owner's, or not a regular file) is moved aside
// (move_aside); with O_CREAT in FLAGS the file is then created anew,
// exclusively, and without it the open fails with ENOENT as for a missing
// file.  Should the name be taken again meanwhile, or the object not move,
// nothing is opened and NOT_REPLACED is set.  The descriptor, or -1 with
// errno set (EPERM for a file of ours that fails the rule, which with
// Misfit::kRefuse is left as it is).
int open_fixed_file(const char* path, int flags, mode_t mode, bool& not_replaced,
                    FileOpener open_file = plain_open, Misfit misfit = Misfit::kRefuse);

// open_fixed_file with open(2) and Misfit::kRefuse; when the object at PATH
// could not be replaced, writes so to the system log ("ERROR: PATH is not
// this system's file and could not be replaced.").  The descriptor, or -1
// with errno set.
int open_fixed_logged(const char* path, int flags, mode_t mode) noexcept;

}  // namespace ownedfile
