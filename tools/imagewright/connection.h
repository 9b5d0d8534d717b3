/* Connecting to the adapter that a device name names, through the loaded
 * plug-in. */
#ifndef CONNECTION_H
#define CONNECTION_H

#include <stdint.h>

#include "c_api.h"
#include "reg_context.h"

C_API_BEGIN

enum {
	CONNECT_SERVER_UNAVAILABLE = 60,
	CONNECT_UNPARSABLE_NAME = 64,
	CONNECT_NO_MEMORY = 66,          /* the register context could not be made */
};

/* The port of the register context for USB and pin adapters (types 2, 3). */
#define ADAPTER_PORT_PX9_BB 121u

/* Opens the adapter of `device` (type 1-4), makes it the plug-in's default
 * adapter and creates a direct register context in *context.  0, or a code
 * with *context left NULL and the message printed. */
int32_t connectToDevice(const char *device, int32_t type,
			MacRegisterContext **context) C_NOEXCEPT;

C_API_END

#endif /* CONNECTION_H */
