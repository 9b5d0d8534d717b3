/*
 * The process launcher compiled into phyupdate.  Started from a shell the
 * launcher calls the entry at once; started by the process manager it runs
 * its state machine and then calls the entry in the same process.
 */
#ifndef PROCBAND_H
#define PROCBAND_H

#include <stdint.h>

#include "c_api.h"

C_API_BEGIN

typedef int (*procband_entry)(int argc, char **argv);

/* The launcher's record, zero-filled first thing by procband_main. */
typedef struct procband_context {
	uint32_t launched;   /* 1 when LAUNCHED_BY_GORVU has a non-empty value */
	int argc;
	char **argv;
	procband_entry entry;
	int exit_status;
} procband_context;

extern procband_context procband_ctx;

/* Runs `entry` and returns (or ends the process with) the exit status.
 * With LAUNCHED_BY_GORVU unset or empty, or PROCESS_UNDER_DEBUGGER set and
 * not empty, the process ends at once with entry(argc, argv) as its status
 * and nothing else of the launcher runs. */
int procband_main(int argc, char **argv, procband_entry entry) C_NOEXCEPT;

C_API_END

#endif /* PROCBAND_H */
