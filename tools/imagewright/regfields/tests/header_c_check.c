/* The generated accessor header compiles as C, and its accessors link and run
 * when called from C. */
#include "regfields_accessors.h"

#include "header_c_check.h"

uint32_t regfields_c_round_trip(MacRegisterContext *context, uint32_t value)
{
	macRegWrite_0018(context, value);
	macBitWrite_0600_i_4(context, value, 1u);
	indirectBitWrite_054_i(context, value, 3u);
	macReg3000Bit31Set(context, value);
	return macRegRead_0018(context) ^ macBitRead_0900_31_28_i(context, 33u) ^
	       indirectBitRead_064_i(context, 7u) ^ macReg2100EntryBit31Get(context, -1);
}
