/*
 * The code-signing library's built-in key storages and base envelope:
 * read-only arrays of fixed sizes, compiled in from the product's storage
 * files or, in a test build, from a set the build generates.
 */
#ifndef VOUCH_STORAGES_H
#define VOUCH_STORAGES_H

#include "c_api.h"

C_API_BEGIN

/* Platform storages: primary (two records), revocation (the rollover key's
 * record) and backup (two records). */
extern const unsigned char evantr_primary[1120];
extern const unsigned char evantr_revocation[300];
extern const unsigned char evantr_backup[1120];
/* Software storages: primary (three records), revocation (zero bytes) and an
 * empty backup.  cs_backup has no bytes: a position-independent program
 * cannot take a copy relocation of it, so it asks dlsym for its address. */
extern const unsigned char cs_primary[1736];
extern const unsigned char cs_revocation[300];
extern const unsigned char cs_backup[];
/* The base image's signature envelope, used when the boot loader's package
 * envelope cannot be read. */
extern const unsigned char base_image_env[388];

C_API_END

#endif /* VOUCH_STORAGES_H */
