/*
 * What phyupdate calls of the PHY programming library libmerrowxcvr.  The
 * library's own header also declares the three hooks with the library's view
 * of them, which differs from the tool's definitions (mii_hooks.h), so the
 * tool declares the one routine it calls here.
 */
#ifndef PHYUPDATE_PHY_LIBRARY_H
#define PHYUPDATE_PHY_LIBRARY_H

#include <stdint.h>

#include "c_api.h"
#include "zq_types.h"

C_API_BEGIN

/* Writes and verifies a firmware image in the PHY's flash: `*size` counts the
 * image and its 2-byte big-endian CRC-16 trailer.  0 on success. */
ZQ_ReturnCode ZQ_API_WriteAndVerifyFlashImage(const ZQ_PortHandle *port, uint32_t *size,
					      const uint8_t *image) C_NOEXCEPT;

C_API_END

#endif /* PHYUPDATE_PHY_LIBRARY_H */
