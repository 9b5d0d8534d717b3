/*
 * The PHY access of phyupdate: one raw packet socket and the three hooks the
 * PHY programming library calls, each register access a Linux MII register
 * ioctl on eth0.
 *
 * The library declares the hooks with its own view of their results (it uses
 * only the read's low 16 bits and ignores the write's); this header gives the
 * tool's definitions, so it is not included together with the library's
 * hook declarations.
 */
#ifndef PHYUPDATE_MII_HOOKS_H
#define PHYUPDATE_MII_HOOKS_H

#include <stdint.h>

#include "c_api.h"
#include "zq_types.h"

C_API_BEGIN

/* The raw packet socket, -1 while none is open. */
extern int mii_sock;

/* Opens the socket: 0, or -1 after printing the system error. */
int mwr570_init(void) C_NOEXCEPT;
/* Closes the socket: 0, or -1 after printing the system error (also when a
 * failed write has already closed it). */
int mwr570_exit(void) C_NOEXCEPT;
/* 1 when a register access failed since the last mwr570_init, else 0. */
int mwr570_access_failed(void) C_NOEXCEPT;

/* The register's 16-bit value, or 0xFFFF when the access failed. */
unsigned ZQ_API_MDIO_Read(uint32_t address, uint32_t mmd, uint32_t reg) C_NOEXCEPT;
/* The ioctl's result; when it fails, the socket is closed and the close's
 * result returned.  A write of 0xFFFF to a register whose read failed since
 * mwr570_init is not issued (-1): it would only pass the failed read on. */
int ZQ_API_MDIO_Write(uint32_t address, uint32_t mmd, uint32_t reg, uint32_t value) C_NOEXCEPT;
/* Returns at once. */
void ZQ_API_Wait(uint32_t duration, const ZQ_PortHandle *port) C_NOEXCEPT;

/* The MII phy_id of a PHY address and MMD: bits 9-5 the bus address (4 to 7
 * fold onto 0 to 3), bits 4-0 the MMD, no clause-45 flag. */
uint16_t mwr570_phy_id(uint32_t address, uint32_t mmd) C_NOEXCEPT;

C_API_END

#endif /* PHYUPDATE_MII_HOOKS_H */
