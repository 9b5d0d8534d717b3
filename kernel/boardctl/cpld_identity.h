/* SPDX-License-Identifier: GPL-2.0 */
/* boardctl: board identity tables shared by the identity code. */
#ifndef CPLD_IDENTITY_H
#define CPLD_IDENTITY_H

#include <linux/types.h>

/* Declares fixed-size name tables and open-ended subtype/code lists for other sources to index or
   scan; this bound gives cpld_rp_names the indexes 0 to 258. */
#define CPLD_RP_NAMES 259

struct cpld_code_pair {
	u16 subtype;
	u16 code;
};

extern const char *const cpld_rp_names[CPLD_RP_NAMES];
extern const char *const cpld_fp_names[12];
extern const char *const cpld_cc_names[10];
extern const char *const cpld_virtual_names[12];
/* The length is left open here, so ARRAY_SIZE does not work on it in other sources;
   cpld_rp_codes_count gives the loop bound. */
extern const struct cpld_code_pair cpld_rp_codes[];
extern const size_t cpld_rp_codes_count;
extern const struct cpld_code_pair cpld_fp_codes[];
extern const size_t cpld_fp_codes_count;
extern const struct cpld_code_pair cpld_cc_codes[];
extern const size_t cpld_cc_codes_count;
extern const struct cpld_code_pair cpld_lc_codes[];
extern const size_t cpld_lc_codes_count;

#endif /* CPLD_IDENTITY_H */
