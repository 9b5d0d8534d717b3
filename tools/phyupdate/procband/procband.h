/*
 * The process launcher compiled into phyupdate.  Started from a shell the
 * launcher calls the entry at once; started by the process manager it reads
 * its configuration from the environment, waits for its prerequisite files,
 * runs the entry in the same process and keeps small state, process-id and
 * exit-history files that the manager and other tools read.
 *
 * Every launcher message is one line on the record's stream:
 * "PROCBAND:   ERR: ", the text, a newline, then a flush.  Nothing is
 * written while no stream is set.
 */
#ifndef PROCBAND_H
#define PROCBAND_H

#include <poll.h>
#include <stdint.h>
#include <stdio.h>
#include <sys/time.h>

#include "c_api.h"

C_API_BEGIN

typedef int (*procband_entry)(int argc, char **argv);

/* States of the launcher's state machine; the state file names them. */
enum procband_state {
	PROCBAND_STATE_NONE = 0,
	PROCBAND_STATE_INIT = 1,      /* "init" */
	PROCBAND_STATE_DORMANT = 2,   /* "dormant" */
	PROCBAND_STATE_LAUNCH = 3,    /* "up" */
	PROCBAND_STATE_UP = 4,        /* "up" */
	PROCBAND_STATE_RESTART = 5,   /* "restart" */
	PROCBAND_STATE_TERMINATE = 6, /* the state file is deleted */
};

/* How the target runs. */
enum procband_exec_mode {
	PROCBAND_EXEC_UNSET = 0,
	PROCBAND_EXEC_SEPARATE = 1,   /* a child process */
	PROCBAND_EXEC_IN_PROCESS = 2, /* the entry, called in this process */
};

/* The configuration variables, read by index through procband_getenv.
 * PROCESS_ARGUMENTS is not among them: the launch reads it directly. */
enum procband_var {
	PROCBAND_VAR_LAUNCHED_BY_GORVU,
	PROCBAND_VAR_PROCESS_UNDER_DEBUGGER,
	PROCBAND_VAR_PROCESS_SCOREBOARD_DIR,
	PROCBAND_VAR_PVQ_STATE_DIR,
	PROCBAND_VAR_PROCESS_SENTINEL,
	PROCBAND_VAR_TARGET_PROC_PATH,
	PROCBAND_VAR_HOLD_FAILURES,
	PROCBAND_VAR_HOLD_INTERVAL,
	PROCBAND_VAR_CHASSIS_STATE_TRIGGER,
	PROCBAND_VAR_CHASSIS_BOOTSTRAP_TRIGGER,
	PROCBAND_VAR_CHASSIS_CONTROLLER_TRIGGER,
	PROCBAND_VAR_SYSTEM_STARTUP_TRIGGER,
	PROCBAND_VAR_PROCESS_STARTUP_TRIGGER,
	PROCBAND_VAR_SKELDA_NODE_TRIGGER,
	PROCBAND_VAR_QEL_TRIGGER,
	PROCBAND_VAR_UCODE_IFDEV_WAIT_TIME,
	PROCBAND_VAR_UCODE_IFDEV_REQ_TRIGGER,
	PROCBAND_VAR_UCODE_IFDEV_REP_TRIGGER,
	PROCBAND_VAR_PROCESS_DEBUGGER,
	PROCBAND_VAR_PROCESS_DEBUGGER_OPTIONS,
	PROCBAND_VAR_POST_EXIT_SCRIPT_PATH,
	PROCBAND_VAR_PROCESS_CGROUP,
	PROCBAND_VAR_PROCESS_OOM_SCORE_ADJ,
	PROCBAND_VAR_COUNT
};

/* Prerequisite slots, in the order they are checked. */
enum procband_slot {
	PROCBAND_SLOT_CHASSIS_STATE,      /* the file must begin with "compatible" */
	PROCBAND_SLOT_CHASSIS_CONTROLLER,
	PROCBAND_SLOT_SYSTEM_STARTUP,
	PROCBAND_SLOT_PROCESS_STARTUP,
	PROCBAND_SLOT_SKELDA_NODE,
	PROCBAND_SLOT_QEL,
	PROCBAND_SLOT_UCODE_IFDEV_REQ,    /* given up on at the deadline */
	PROCBAND_SLOT_UCODE_IFDEV_REP,    /* given up on at the deadline */
	PROCBAND_SLOT_CHASSIS_BOOTSTRAP,
	PROCBAND_SLOT_COUNT
};

/* Entries of the poll set; entry 0 is never opened, closed entries hold -1. */
enum procband_poll_entry {
	PROCBAND_POLL_UNUSED = 0,
	PROCBAND_POLL_INOTIFY = 1,
	PROCBAND_POLL_SIGNALS = 2,
	PROCBAND_POLL_TIMER = 3,
	PROCBAND_POLL_COUNT = 4
};

/* Events the poll loop turns into transitions, with the datum each carries. */
enum procband_event {
	PROCBAND_EVENT_PREREQ_PRESENT = 2,   /* a prerequisite file was created or written; slot */
	PROCBAND_EVENT_PREREQ_GONE = 3,      /* a prerequisite file was deleted; slot */
	PROCBAND_EVENT_EXIT_ANNOUNCED = 4,   /* the target announced its exit (SIGUSR1) */
	PROCBAND_EVENT_TARGET_EXITED = 5,    /* the target exited; its exit code */
	PROCBAND_EVENT_TARGET_KILLED = 6,    /* a signal ended the target; the signal */
	PROCBAND_EVENT_INTERRUPTED = 7,      /* SIGINT or SIGQUIT */
	PROCBAND_EVENT_TIMER = 8,            /* the prerequisite timer expired */
};

#define PROCBAND_MAX_WATCHES 10
/* Extra arguments the launch collects for the target. */
#define PROCBAND_MAX_ARGS 128
/* Every composed path is formed in a buffer of this size; a path of this
 * many characters or more is refused. */
#define PROCBAND_PATH_MAX 500

typedef struct procband_prereq {
	uint32_t enabled;     /* the slot's variable was set */
	uint32_t satisfied;   /* found (and matched) at the last check, or given up on */
	int deadline;         /* -1 none; > 0 absolute boot-time second; 0 passed */
	int retry;            /* -1 not polling; > 0 seconds between tries of a missing directory */
	char *path;           /* the prerequisite file */
	const char *content;  /* text the file must begin with, or NULL */
} procband_prereq;

/* The extra arguments handed to the prelaunch hook: entries 0 to count - 1
 * are strings from the tracked allocator (tag QUILLET_TAG_PROCBAND_BYTE). */
typedef struct procband_args {
	int count;
	char *argv[PROCBAND_MAX_ARGS];
} procband_args;

typedef struct procband_watch {
	int wd;     /* inotify watch descriptor */
	char *dir;  /* the watched directory */
} procband_watch;

/* The launcher's one record, zero-filled first thing by procband_main.
 * Every string is a copy from the tracked allocator; procband_cleanup frees
 * all but debugger and debugger_options, which live until the process ends. */
typedef struct procband_context {
	uint32_t launched;          /* 1 when LAUNCHED_BY_GORVU has a non-empty value */
	int argc;                   /* the program's own arguments */
	char **argv;
	int target_argc;            /* the arguments prepared for the target */
	char **target_argv;
	int target_pid;             /* a target run as a separate process */
	int parent_pid;             /* the process manager, when launched */
	char *scoreboard_dir;       /* PROCESS_SCOREBOARD_DIR */
	char *state_dir;            /* PVQ_STATE_DIR */
	char *sentinel;             /* PROCESS_SENTINEL: the process's name in file names */
	char *target_path;          /* TARGET_PROC_PATH */
	char *target_name;          /* file-name part of target_path */
	char *debugger;             /* PROCESS_DEBUGGER */
	char *debugger_options;     /* PROCESS_DEBUGGER_OPTIONS */
	uint32_t hold_failures;     /* exits kept in the exit history */
	uint32_t hold_interval;     /* hold-down interval in seconds */
	procband_prereq prereq[PROCBAND_SLOT_COUNT];
	int exec_mode;              /* enum procband_exec_mode */
	struct pollfd pollfd[PROCBAND_POLL_COUNT];
	procband_watch watch[PROCBAND_MAX_WATCHES];
	uint32_t watch_count;
	int exit_status;            /* the entry's result, or a separate target's status */
	uint32_t target_running;    /* a separate target is running */
	uint32_t exit_notified;     /* the target announced its exit with SIGUSR1 */
	struct timeval exit_time;   /* when it did */
	int priority;               /* -5 while running at raised priority, else 0 */
	FILE *stream;               /* where messages go; NULL writes nothing */
	procband_entry entry;       /* the program's entry point */
	int armed_expiry;           /* prerequisite timer: -1 not armed, 0 stopped, > 0 the second */
} procband_context;

extern procband_context procband_ctx;

/* Runs `entry` and returns (or ends the process with) the exit status.
 * With LAUNCHED_BY_GORVU unset or empty, or PROCESS_UNDER_DEBUGGER set and
 * not empty, the process ends at once with entry(argc, argv) as its status
 * and nothing else of the launcher runs.  Otherwise the state machine runs:
 * init reads the configuration, dormant waits for the prerequisite files,
 * launch prepares the environment and arguments and calls the entry in this
 * process; the entry's result is returned once the state file is deleted.
 * A failure ends the process with status 1 and the entry never runs. */
int procband_main(int argc, char **argv, procband_entry entry) C_NOEXCEPT;

/* One state's handler (the state machine's step): writes the state file for
 * every state but init, runs the state and writes *next only when the state
 * changes.  A state number outside 1 to 6 ends the launcher. */
void procband_process_state(int state, int *next) C_NOEXCEPT;

/* The optional hook of the platform, called just before the target's argument
 * vector is built; the launcher refers to it weakly and skips the call when no
 * loaded library defines it.  It may change the count (0 to
 * PROCBAND_MAX_ARGS) and the entries: entries it adds must come from the
 * tracked allocator, since the launcher takes them over or frees them.  A
 * result other than 0 fails the launch. */
int procband_process_prelaunch_handler(procband_args *args) C_NOEXCEPT;

/* ---- prerequisites, timer and event loop ------------------------------ */

/* Checks the enabled prerequisite slots in check order and stops at the first
 * one not met: 1 when every enabled slot is satisfied, else 0.  A satisfied
 * slot is checked again only with RECHECK set, and never once given up on at
 * its deadline.  Watches each slot's directory (inotify, opened on first use);
 * a directory that does not exist yet is polled through the timer. */
int procband_check_prerequisites(int recheck) C_NOEXCEPT;

/* Arms the CLOCK_BOOTTIME prerequisite timer for the earliest retry or
 * deadline second; gives up on slots whose deadline has passed.  Does nothing
 * once the timer is stopped, nor while it is armed unless FORCE is set.  With
 * nothing to wait for it disarms and closes the timer, and the next arming
 * may open it again. */
void procband_arm_prerequisite_timer(int force) C_NOEXCEPT;

/* Disarms and closes the prerequisite timer for good (the launch does). */
void procband_stop_prerequisite_timer(void) C_NOEXCEPT;

/* One pass of the event loop for STATE (dormant or up): waits in poll with no
 * time-out and turns inotify, signal and timer events into transitions, which
 * write *next.  0, or -1 when poll failed. */
int procband_poll_events(int state, int *next) C_NOEXCEPT;

/* The transition function: writes *next for STATE and EVENT (with DATUM, the
 * slot or the exit code) as the transition table says.  A state outside 1 to
 * 6 ends the launcher. */
void procband_transition(int state, int event, int datum, int *next) C_NOEXCEPT;

/* Blocks SIGINT, SIGQUIT, SIGCHLD, SIGTERM and SIGUSR1 and opens a signal
 * descriptor for them as poll entry 2 (only for a separately run target; the
 * in-process launch never calls it).  0 or -1. */
int procband_setup_signal_fd(void) C_NOEXCEPT;

/* Puts the scheduling priority back to 0 after the up state raised it. */
void procband_restore_priority(void) C_NOEXCEPT;

/* ---- record and configuration ---------------------------------------- */

/* The variable's value as a fresh copy from the tracked allocator (the
 * caller frees it), or NULL when it is unset or empty, or when the copy
 * fails (with a message).  An index outside the table gives NULL. */
char *procband_getenv(int index) C_NOEXCEPT;

/* The configuration step of the init state.  On success it fills the record,
 * writes the state file for init and sets *next to dormant.  On failure it
 * writes its messages and "Failed to initialization", then stops the target
 * and ends the process (procband_stop_and_end); it does not return. */
void procband_configure(int *next) C_NOEXCEPT;

/* Writes the state's name into the state file
 * "<state_dir>/<sentinel>#<pid>_procband_state" (created or truncated, mode
 * 0644, no newline), or deletes the file for PROCBAND_STATE_TERMINATE.
 * Failures to write or delete are reported and the launcher goes on; a path
 * that does not fit ends the launcher. */
void procband_write_state(int state) C_NOEXCEPT;

/* Splits PATH in place into its directory and file name as POSIX dirname and
 * basename give them (trailing slashes ignored).  The file name and any
 * directory other than "/" or "." point into PATH; those two are constants.
 * A file name "." or "/" (also an empty path) is refused with a message and
 * -1. */
int procband_split_path(char *path, const char **dir, const char **file) C_NOEXCEPT;

/* Unlinks PATH: 0, or -1 with a message. */
int procband_delete_file(const char *path) C_NOEXCEPT;

/* Frees the path fields and the prerequisite paths, removes and frees every
 * inotify watch.  Closes no descriptor; the debugger copies stay. */
void procband_cleanup(void) C_NOEXCEPT;

/* How the launcher ends after a failure that stops it, once the failure's
 * messages are written: stops the target, deletes the state file if this
 * process wrote one, cleans up, flushes and exits with status 1. */
void procband_stop_and_end(void) C_NOEXCEPT __attribute__((noreturn));

/* Seconds of CLOCK_BOOTTIME rounded to the nearest second, or -1 with a
 * message. */
int procband_boottime_now(void) C_NOEXCEPT;

/* ---- target supervision and exit bookkeeping ------------------------- */

/* Runs ARGV[0] (searched in PATH) with ARGV and waits for it.  0 with its exit
 * code in *code; -1 when it could not be started, could not be executed
 * (exit code 127) or ended abnormally. */
int procband_run_command(char *const argv[], int *code) C_NOEXCEPT;

/* Stops a separately running target: SIGTERM unless it announced its exit,
 * waits for it, records its exit status and runs procband_post_exit.  Does
 * nothing when no target is running. */
void procband_reap_target(void) C_NOEXCEPT;

/* After a target's exit: runs POST_EXIT_SCRIPT_PATH, and when launched,
 * records the exit in the exit history and appends a line to the exit log. */
void procband_post_exit(void) C_NOEXCEPT;

/* Appends SECONDS to "<scoreboard_dir>/<sentinel>.exithistory" and keeps its
 * last hold_failures lines. */
void procband_exit_history_append(unsigned long seconds) C_NOEXCEPT;

/* 1 when the target must be held down: hold_failures exits within
 * hold_interval seconds (or hold_failures below 2, or the history cannot be
 * read); else 0. */
int procband_holddown_check(void) C_NOEXCEPT;

/* Puts PID in the cgroups of PROCESS_CGROUP, sets its OOM score adjustment
 * and writes "<scoreboard_dir>/<sentinel>.procpid".  Does nothing unless
 * launched.  0 or -1. */
int procband_setup_child(int pid) C_NOEXCEPT;

/* Sets PID's core-dump filter to 0x7B; 0 when the file does not exist. */
int procband_set_coredump_filter(int pid) C_NOEXCEPT;

/* Turns the platform kernel's fault notification of PID on or off; 0 when
 * the kernel has no such file. */
int procband_set_fault_notify(int pid, int on) C_NOEXCEPT;

/* Creates or truncates PATH (write only, close-on-exec, mode 0644) and writes
 * LENGTH bytes of DATA (nothing when DATA is NULL or LENGTH 0).  0, or -1 when
 * the open fails or the write is short. */
int procband_write_file(const char *path, const void *data, size_t length) C_NOEXCEPT;

/* 1 when stat of PATH succeeds, else 0. */
int procband_file_exists(const char *path) C_NOEXCEPT;

C_API_END

#endif /* PROCBAND_H */
