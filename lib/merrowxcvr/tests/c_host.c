/* A plain C host of the PHY library: the public header compiles as C99, the
 * hooks defined here satisfy the library, and a few calls give the expected
 * answers.  Exit status 0 when all hold. */
#include <stdio.h>
#include <string.h>

#include "merrowxcvr.h"

static unsigned reads, writes, waits;

uint16_t ZQ_API_MDIO_Read(uint32_t phyAddress, uint32_t mmd, uint32_t reg)
{
	(void)phyAddress;
	(void)mmd;
	(void)reg;
	++reads;
	return 0xA55A;
}

void ZQ_API_MDIO_Write(uint32_t phyAddress, uint32_t mmd, uint32_t reg, uint32_t value)
{
	(void)phyAddress;
	(void)mmd;
	(void)reg;
	(void)value;
	++writes;
}

void ZQ_API_Wait(uint32_t duration, const ZQ_PortHandle *port)
{
	(void)duration;
	(void)port;
	++waits;
}

static int failures;

static void check(int ok, const char *what)
{
	if (!ok) {
		printf("FAIL: %s\n", what);
		++failures;
	}
}

int main(void)
{
	const char *digits = "123456789";
	ZQ_PortHandle pirn = {ZQ_PIRN, 0};
	ZQ_PortHandle mac = {ZQ_MAC_FLASH_5, 0};
	uint8_t buf[4];

	check(calculateCRC((const uint8_t *)digits, 0, 9) == 0x31C3, "CRC-16 of \"123456789\"");
	check(calculateCRC((const uint8_t *)digits, 9, 0) == 0, "CRC-16 of an empty range");
	check(ZQ_CRC16Table[1] == 0x1021 && ZQ_CRC16Table[255] == 0x1EF0, "CRC-16 table");

	memset(buf, 0xEE, sizeof buf);
	check(ZQ_API_MemoryRead(&mac, buf, 2, 0x3FFE0000) == ZQ_SUCCESS, "kind 5 read result");
	check(buf[0] == 0 && buf[1] == 0 && buf[2] == 0xEE, "kind 5 read gives zeros");
	check(reads + writes + waits == 0, "kind 5 makes no hook call");

	check(ZQ_API_MemoryRead(&pirn, buf, 2, 0x3FFE0000) == ZQ_SUCCESS, "read result");
	check(buf[0] == 0x5A && buf[1] == 0xA5, "bytes 0 and 1 from 1E.0205");
	check(writes == 3 && reads == 2 && waits == 0, "address, command, data halves");

	/* Every register reads 0xA55A: 1E.0000 bit 15 is set, so in reset. */
	{
		ZQ_ConnectionStatus st;
		memset(&st, 0, sizeof st);
		check(ZQ_API_GetConnectionStatus(&pirn, &st) == ZQ_SUCCESS, "status result");
		check(st.state == ZQ_Reset && st.c811Value == 0xA55A && st.sysIntfStatus == 2,
		      "status fields");
		check(sizeof st == 48 && sizeof(ZQ_ConnectionState) == 4, "status record layout");
	}
	/* Enumeration arguments may carry any value from C. */
	waits = 0;
	check(ZQ_API_SetFWManagedLoopbackControl(&mac, (ZQ_FWManagedLoopbackMode)99,
						 (ZQ_TestRate)-3) == ZQ_SUCCESS && waits == 1,
	      "kind 5 loopback setter with values of no mode");

	/* The cable result records have one layout in both languages. */
	check(sizeof(ZQ_BasicCableDiagsResults) == 80 && sizeof(ZQ_TDRCableDiagsResults) == 32080 &&
		      sizeof(ZQ_NoisePSDCableDiagsResults) == 8228 &&
		      sizeof(ZQ_RFIPSDCableDiagsResults) == 2052,
	      "cable result record layouts");
	/* No PIF mailbox above kind 4: 235 and no register access. */
	{
		uint32_t v = 7;
		reads = writes = 0;
		check(ZQ_API_MDIO_Read_PIFMailbox(&mac, 0x1C, 0x94, &v) == ZQ_PIF_TIMEOUT && v == 7 &&
			      reads + writes == 0,
		      "kind 5 mailbox read");
	}
	/* A gang load from C: an array of handle pointers; an image shorter than
	 * its CRC is refused before any access, the results untouched. */
	{
		const ZQ_PortHandle *ports[1] = {&pirn};
		uint32_t prov[1] = {0};
		ZQ_ReturnCode codes[1] = {-1};
		uint32_t size = 1;
		unsigned before = reads + writes + waits;
		check(ZQ_API_WriteBootLoadImage(ports, 1, prov, codes, &size, buf, 31, &pirn) == 207 &&
			      codes[0] == -1 && reads + writes + waits == before,
		      "boot load of a 1-byte image");
		check(sizeof(ZQ_TxPhaseStatistics) == 88, "transmit phase record layout");
	}

	printf("%s\n", failures ? "FAILED" : "OK");
	return failures ? 1 : 0;
}
