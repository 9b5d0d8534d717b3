/*
 * The measurement exchange between vouchimage and tallyd.
 *
 * One 68-byte message per connection in each direction (a get receives any
 * number of extend messages and then one eof).  Clients take turns through
 * the named semaphore TALLY_MSG_SEM_NAME, which the daemon creates at 0 and
 * posts once it listens, and an exclusive flock on the turn file
 * TALLY_MSG_TURN_FILE: the flock is the turn, and a client takes the token
 * only while it holds the flock.  The semaphore's backing file is readable
 * by every user; the turn file (mode 0600, made by the first client in
 * root's /run) is not, so no other user can hold the turn or take its name.
 * The socket is an abstract Unix stream socket whose name is the
 * whole 108-byte path: a 0 byte, "tally_msg", then zero bytes, so the
 * address length is always that of the whole structure.
 */
#ifndef TALLY_MSG_H
#define TALLY_MSG_H

#include <semaphore.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/un.h>

enum tally_msg_command {
  TALLY_MSG_EXTEND = 1,
  TALLY_MSG_GET = 2,
  TALLY_MSG_EOF = 3,
  TALLY_MSG_ACK = 4,
};

#define TALLY_DIGEST_LEN 64

struct tally_msg {
  uint32_t command; /* host byte order */
  uint8_t digest[TALLY_DIGEST_LEN];
};

#define TALLY_MSG_SEM_NAME "/tallyd_msg_sem"
/* Where Linux keeps the named semaphore's backing file. */
#define TALLY_MSG_SEM_FILE "/dev/shm/sem.tallyd_msg_sem"
/* The daemon's backing file holds the semaphore, then one byte that the
 * daemon sets to 1 right after its first post.  A client that holds the turn
 * and finds no token once that byte is set knows the token went with a
 * holder that died. */
#define TALLY_MSG_SEM_POSTED_OFFSET ((off_t)sizeof(sem_t))
#define TALLY_MSG_SEM_FILE_SIZE 64
/* The file whose exclusive flock is a client's turn: in a folder only root
 * may write, so no other user can take its name first. */
#define TALLY_MSG_TURN_FILE "/run/tallyd_msg_turn"
#define TALLY_MSG_SOCKET_NAME "tally_msg"
#define TALLY_MSG_ADDR_LEN ((socklen_t)sizeof(struct sockaddr_un))

#ifdef __cplusplus
static_assert(sizeof(struct tally_msg) == 68, "the message is 68 bytes on the wire");
static_assert(sizeof(struct sockaddr_un) == 110, "the address length is 110");
static_assert(sizeof(sem_t) < TALLY_MSG_SEM_FILE_SIZE, "the posted byte lies inside the file");
#endif

/* Fills ADDR with the daemon's abstract address. */
static inline void tally_msg_address(struct sockaddr_un *addr) {
  memset(addr, 0, sizeof(*addr));
  addr->sun_family = AF_UNIX;
  memcpy(addr->sun_path + 1, TALLY_MSG_SOCKET_NAME, sizeof(TALLY_MSG_SOCKET_NAME) - 1);
}

#endif /* TALLY_MSG_H */
