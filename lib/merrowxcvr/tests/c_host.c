/* A plain C host of the PHY library: the public header compiles as C99, the
 * hooks defined here satisfy the library, and a few calls give the expected
 * answers.  Exit status 0 when all hold. */
#include <stdio.h>
#include <string.h>

#include "merrowxcvr.h"

/* Counts the calls the library makes to its three hooks, which is how the checks in main tell
   which calls touch the bus. The read hook gives one fixed value and the write hook stores
   nothing, so each expected answer can be worked out by hand. main runs its checks in order and
   they share these counters, so a check on them relies on the calls before it or on a reset just
   above. Failed checks add up and decide the exit status. */
static unsigned reads, writes, waits;

uint16_t ZQ_API_MDIO_Read(uint32_t phyAddress, uint32_t mmd, uint32_t reg)
{
	(void)phyAddress;
	(void)mmd;
	(void)reg;
	++reads;
	/* The same value for every register, with two different bytes so that a swapped order shows.
	   Nothing written is ever read back. */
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
	/* Returns at once, so the waits cost no time and only their number is seen. */
	++waits;
}

/* The address of every function of the interface: all 118 link. */
typedef void (*AnyFunction)(void);
/* Naming a function here makes the linker resolve it, so one that is declared but not defined
   breaks the build. The cast only lets different signatures share an array; calling through
   AnyFunction would be undefined behaviour, and the entries are just compared with NULL. A
   function added to or removed from the list also changes the 118 checked in main. */
static const AnyFunction interface[] = {
	(AnyFunction)ZQ_API_MemoryRead,
	(AnyFunction)ZQ_API_MemoryWrite,
	(AnyFunction)ZQ_API_GetConfiguration,
	(AnyFunction)ZQ_API_SetConfiguration,
	(AnyFunction)ZQ_API_GetStaticConfiguration,
	(AnyFunction)ZQ_API_GetStatus,
	(AnyFunction)ZQ_API_HardReset,
	(AnyFunction)ZQ_API_SoftReset,
	(AnyFunction)ZQ_API_SetLowPower,
	(AnyFunction)ZQ_API_SetHighImpedance,
	(AnyFunction)ZQ_API_RestartAutonegotiation,
	(AnyFunction)ZQ_API_SetActive,
	(AnyFunction)ZQ_API_GetConnectionStatus,
	(AnyFunction)ZQ_API_Get10G_ConnectionStatus,
	(AnyFunction)ZQ_API_Get100M_1G_ConnectionStatus,
	(AnyFunction)ZQ_API_GetTxPhaseStatistics,
	(AnyFunction)ZQ_API_GetAutonegotiationControl,
	(AnyFunction)ZQ_API_SetAutonegotiationControl,
	(AnyFunction)ZQ_API_GetLinkPartnerStatus,
	(AnyFunction)ZQ_API_GetAlarmStatus,
	(AnyFunction)ZQ_API_GetRawAlarmStatus,
	(AnyFunction)ZQ_API_GetAlarmControl,
	(AnyFunction)ZQ_API_SetAlarmControl,
	(AnyFunction)ZQ_API_MaskAllAlarms,
	(AnyFunction)ZQ_API_UnMaskAllAlarms,
	(AnyFunction)ZQ_API_WriteBootLoadImage,
	(AnyFunction)ZQ_API_WriteBootLoadImageWithProvTable,
	(AnyFunction)ZQ_API_WriteBootLoadImageDRAMOnly,
	(AnyFunction)ZQ_API_WriteBootLoadImageWithProvTableDRAMOnly,
	(AnyFunction)ZQ_API_EnableDaisyChain,
	(AnyFunction)ZQ_API_GetLoopbackControl,
	(AnyFunction)ZQ_API_SetLoopbackControl,
	(AnyFunction)ZQ_API_GetFWManagedLoopbackControl,
	(AnyFunction)ZQ_API_SetFWManagedLoopbackControl,
	(AnyFunction)ZQ_API_GetPktGenControl,
	(AnyFunction)ZQ_API_SetPktGenControl,
	(AnyFunction)ZQ_API_Get10G_LineTestPattern,
	(AnyFunction)ZQ_API_Set10G_LineTestPattern,
	(AnyFunction)ZQ_API_GetZQRate_LineTestPattern,
	(AnyFunction)ZQ_API_SetZQRate_LineTestPattern,
	(AnyFunction)ZQ_API_Get1G_LineTestPattern,
	(AnyFunction)ZQ_API_Set1G_LineTestPattern,
	(AnyFunction)ZQ_API_Get100M_LineTestPattern,
	(AnyFunction)ZQ_API_Set100M_LineTestPattern,
	(AnyFunction)ZQ_API_PrintDebugRegisters,
	(AnyFunction)ZQ_API_PrintDebugTrace,
	(AnyFunction)ZQ_API_RunBasicCableDiags,
	(AnyFunction)ZQ_API_GetBasicCableDiagsResults,
	(AnyFunction)ZQ_API_RunTDRCableDiags,
	(AnyFunction)ZQ_API_GetTDRCableDiagsResults,
	(AnyFunction)ZQ_API_RunNoisePSDCableDiags,
	(AnyFunction)ZQ_API_GetNoisePSDCableDiagsResults,
	(AnyFunction)ZQ_API_RunRFIPSDCableDiags,
	(AnyFunction)ZQ_API_GetRFIPSDCableDiagsResults,
	(AnyFunction)ZQ_API_MDIO_Write_PIFMailbox,
	(AnyFunction)ZQ_API_MDIO_Write_PIFMailbox2,
	(AnyFunction)ZQ_API_MDIO_Read_PIFMailbox,
	(AnyFunction)ZQ_API_MDIO_Read_PIFMailbox2,
	(AnyFunction)ZQ_API_BeginSERDESRxEyeDiagram,
	(AnyFunction)ZQ_API_GetSERDESRxEyeMeasurement,
	(AnyFunction)ZQ_API_EndSERDESRxEyeDiagram,
	(AnyFunction)ZQ_API_ULMA_BeginSERDESRxEyeDiagram,
	(AnyFunction)ZQ_API_ULMA_EndSERDESRxEyeDiagram,
	(AnyFunction)ZQ_API_ULMA_GetSERDESRxEyeMeasurement,
	(AnyFunction)ZQ_API_ULMA_CaptureSERDESRxEyeDiagram,
	(AnyFunction)calculateCRC,
	(AnyFunction)ZQ_TakeControlOfFLASH,
	(AnyFunction)ZQ_ReturnControlOfFLASH,
	(AnyFunction)ZQ_API_DetermineFLASH_Type,
	(AnyFunction)ZQ_API_GetFlashParametersForKnownFLASH,
	(AnyFunction)ZQ_API_SetupFlashCommandWords,
	(AnyFunction)ZQ_API_ExecuteNvrOperation,
	(AnyFunction)ZQ_API_GetStatusRegister_Common,
	(AnyFunction)ZQ_API_GetStatusRegister_16,
	(AnyFunction)ZQ_API_IsPageSizePower2,
	(AnyFunction)ZQ_API_SetPageSizePower2,
	(AnyFunction)ZQ_API_Erase,
	(AnyFunction)ZQ_API_ChipErase,
	(AnyFunction)ZQ_API_ProgramKnownFLASH,
	(AnyFunction)ZQ_API_WriteAndVerifyFlashImageOfKnownFLASH,
	(AnyFunction)ZQ_API_VerifyFlashImageOfKnownFLASH,
	(AnyFunction)ZQ_API_WriteAndVerifyFlashImage,
	(AnyFunction)ZQ_API_VerifyFlashImage,
	(AnyFunction)ZQ_API_ReadFlashImage,
	(AnyFunction)ZQ_API_ReadFlashImageOfKnownFLASH,
	(AnyFunction)ZQ_API_GetFlashInformation,
	(AnyFunction)ZQ_API_ModifyKnownFLASH,
	(AnyFunction)ZQ_API_SetIngressPreCTLFRecord,
	(AnyFunction)ZQ_API_GetIngressPreCTLFRecord,
	(AnyFunction)ZQ_API_SetIngressPreClassRecord,
	(AnyFunction)ZQ_API_GetIngressPreClassRecord,
	(AnyFunction)ZQ_API_SetIngressSCRecord,
	(AnyFunction)ZQ_API_GetIngressSCRecord,
	(AnyFunction)ZQ_API_SetIngressSARecord,
	(AnyFunction)ZQ_API_GetIngressSARecord,
	(AnyFunction)ZQ_API_SetIngressSAKeyRecord,
	(AnyFunction)ZQ_API_GetIngressSAKeyRecord,
	(AnyFunction)ZQ_API_SetIngressPostClassRecord,
	(AnyFunction)ZQ_API_GetIngressPostClassRecord,
	(AnyFunction)ZQ_API_SetIngressPostCTLFRecord,
	(AnyFunction)ZQ_API_GetIngressPostCTLFRecord,
	(AnyFunction)ZQ_API_SetEgressCTLFRecord,
	(AnyFunction)ZQ_API_GetEgressCTLFRecord,
	(AnyFunction)ZQ_API_SetEgressClassRecord,
	(AnyFunction)ZQ_API_GetEgressClassRecord,
	(AnyFunction)ZQ_API_SetEgressSCRecord,
	(AnyFunction)ZQ_API_GetEgressSCRecord,
	(AnyFunction)ZQ_API_SetEgressSARecord,
	(AnyFunction)ZQ_API_GetEgressSARecord,
	(AnyFunction)ZQ_API_SetEgressSAKeyRecord,
	(AnyFunction)ZQ_API_GetEgressSAKeyRecord,
	(AnyFunction)ZQ_API_GetEgressSCCounters,
	(AnyFunction)ZQ_API_GetEgressSACounters,
	(AnyFunction)ZQ_API_GetEgressCommonCounters,
	(AnyFunction)ZQ_API_ClearEgressCounters,
	(AnyFunction)ZQ_API_GetIngressSACounters,
	(AnyFunction)ZQ_API_GetIngressCommonCounters,
	(AnyFunction)ZQ_API_ClearIngressCounters,
};

static int failures;

/* Reports a failure and carries on, so one run lists all the checks that fail. */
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

	/* 0x31C3 is the published check value of CRC-16/XMODEM for these nine digits. */
	check(calculateCRC((const uint8_t *)digits, 0, 9) == 0x31C3, "CRC-16 of \"123456789\"");
	/* With no bytes to cover, the result is the starting value, zero. */
	check(calculateCRC((const uint8_t *)digits, 9, 0) == 0, "CRC-16 of an empty range");
	/* Entry 1 of a table that takes the high bit first is the polynomial itself, 0x1021. */
	check(ZQ_CRC16Table[1] == 0x1021 && ZQ_CRC16Table[255] == 0x1EF0, "CRC-16 table");

	/* Neither value the reads can give, 0x00 or a half of 0xA55A, equals 0xEE, so buf[2] shows
	   whether a two-byte read wrote a third byte. */
	memset(buf, 0xEE, sizeof buf);
	check(ZQ_API_MemoryRead(&mac, buf, 2, 0x3FFE0000) == ZQ_SUCCESS, "kind 5 read result");
	check(buf[0] == 0 && buf[1] == 0 && buf[2] == 0xEE, "kind 5 read gives zeros");
	/* Holds only while no earlier call in main has reached a hook, as the counters still stand at
	   their initial zero. */
	check(reads + writes + waits == 0, "kind 5 makes no hook call");

	check(ZQ_API_MemoryRead(&pirn, buf, 2, 0x3FFE0000) == ZQ_SUCCESS, "read result");
	/* The low byte of 0xA55A comes first in the buffer. */
	check(buf[0] == 0x5A && buf[1] == 0xA5, "bytes 0 and 1 from 1E.0205");
	/* Two writes carry the address and one the command. Both data halves are read although two
	   bytes were asked for. The totals include all earlier calls, which made none. */
	check(writes == 3 && reads == 2 && waits == 0, "address, command, data halves");

	/* Every register reads 0xA55A: 1E.0000 bit 15 is set, so in reset. */
	{
		ZQ_ConnectionStatus st;
		/* Clears the record first, so the fields compared below can't hold leftover stack bytes. */
		memset(&st, 0, sizeof st);
		check(ZQ_API_GetConnectionStatus(&pirn, &st) == ZQ_SUCCESS, "status result");
		check(st.state == ZQ_Reset && st.c811Value == 0xA55A && st.sysIntfStatus == 2,
		      "status fields");
		/* Pins the sizes that a C host and the library must agree on, the enumeration's included. */
		check(sizeof st == 48 && sizeof(ZQ_ConnectionState) == 4, "status record layout");
	}
	/* Enumeration arguments may carry any value from C. */
	waits = 0;
	/* 99 and -3 match no enumerator. Kind 5 still answers with success, after exactly one wait,
	   which is why waits is set to zero just above. */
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
		/* A value to recognise: the failed read must leave it as it is. */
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
		/* -1 marks the entry as unwritten, as the refusal must leave it. */
		ZQ_ReturnCode codes[1] = {-1};
		/* One byte can't even hold the two-byte CRC, so the contents of buf don't matter. */
		uint32_t size = 1;
		/* The counters are not at zero here, so the check compares them with this sum instead. */
		unsigned before = reads + writes + waits;
		check(ZQ_API_WriteBootLoadImage(ports, 1, prov, codes, &size, buf, 31, &pirn) == 207 &&
			      codes[0] == -1 && reads + writes + waits == before,
		      "boot load of a 1-byte image");
		check(sizeof(ZQ_TxPhaseStatistics) == 88, "transmit phase record layout");
	}

	{
		size_t i, n = sizeof interface / sizeof interface[0];
		/* Starts from the count, so a list that is too short or too long fails even when no entry
		   is NULL. */
		int all = n == 118;
		for (i = 0; i < n; ++i)
			all = all && interface[i] != NULL;
		check(all, "the 118 functions");
	}

	printf("%s\n", failures ? "FAILED" : "OK");
	/* A nonzero status lets a test runner see the failure without reading the output. */
	return failures ? 1 : 0;
}
