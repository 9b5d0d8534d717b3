/*
 * vouchimage's measurement records: the ZKV data file, the hand-off to
 * tallyd and the measurement database.  Every outcome is written to the
 * system log; none of these ends the program.
 */
#ifndef MEASUREMENT_RECORDS_H
#define MEASUREMENT_RECORDS_H

#include <stdint.h>

#include "c_api.h"

#define ZKV_DATA_FILE "/tmp/package_qiv_sums"
#define ZKV_DATABASE "/tmp/zkvqiv.db"
#define ZKV_RECORD_SIZE 320
#define ZKV_NAME_FIELD 256

C_API_BEGIN

/* Appends {NAME zero-padded to 256 bytes, the 64-byte DIGEST} to the data
 * file at PATH unless a record of exactly that name is there. */
void append_zkv_record(const char *path, const char *name, const uint8_t *digest) C_NOEXCEPT;

/* Hands DIGEST to tallyd as an extend message, then records the database
 * row: 0 once the message was sent, whatever the reply; 1 when the daemon's
 * semaphore, the turn, the socket or the write failed; 2 when the connection
 * was refused or the listener is not root's or this user's. */
int send_extend_message(const char *name, const uint8_t *digest) C_NOEXCEPT;

/* Inserts (NAME, hexadecimal DIGEST) into the measurement database. */
void record_measurement_row(const char *name, const uint8_t *digest) C_NOEXCEPT;
/* The same into the database at DB_PATH. */
void record_measurement_row_at(const char *db_path, const char *name,
                               const uint8_t *digest) C_NOEXCEPT;

C_API_END

#endif /* MEASUREMENT_RECORDS_H */
