/* The tool entry of phyupdate, called by the launcher (procband_main). */
#ifndef PHYUPDATE_H
#define PHYUPDATE_H

#include "c_api.h"

C_API_BEGIN

/* Options: -V prints the PHY firmware version, -f FILE writes and verifies
 * the firmware image FILE, -d LEVEL is accepted and ignored, --help prints
 * the usage.  Returns 0, 1 when the version read or the update failed, or 2
 * for an unknown option (after the usage). */
int kelpos_main(int argc, char **argv) C_NOEXCEPT;

C_API_END

#endif /* PHYUPDATE_H */
