/*
 * Stand-in for the platform's command-line option and assertion library.
 *
 * A program describes its options in a table of kelpos_option rows ended by a
 * row whose `kind` is KELPOS_OPT_END, and hands it to kelpos_process_options
 * with its argument vector.  Options are single letters; the library names an
 * option by the index of its letter: 'a' to 'z' are 0 to 25, 'A' to 'Z' are
 * 26 to 51.  After parsing, boption_is_set and boption_get_val answer for an
 * index.  The parsed state is process-wide and replaced by the next parse.
 *
 * Parsing follows the usual short-option rules: "-f value", "-fvalue",
 * grouped flags ("-Vf value"), "--" ends the options, and the first argument
 * that is not an option ends them too.
 *  - An option that takes a value and has none: the usage is printed on
 *    standard error and the process ends with status 2 (a caller may ignore
 *    the parse result, so it cannot be left to the caller).
 *  - An option letter not in the table (or a long option other than
 *    "--help"): a message for each on standard error, then the usage once;
 *    the letter stays unset and the parse returns -1.
 *  - "--help": the usage on standard output; parsing stops there and
 *    returns KELPOS_HELP.
 */
#ifndef KELPOS_H
#define KELPOS_H

#include "c_api.h"

C_API_BEGIN

enum {
	KELPOS_OPT_FLAG = 0,  /* takes no value */
	KELPOS_OPT_VALUE = 1, /* takes a value */
	KELPOS_OPT_END = 2,   /* ends the table */
};

/* kelpos_process_options's result for "--help" (the usage was printed). */
#define KELPOS_HELP 1

/* Number of option indexes (a-z, A-Z). */
#define KELPOS_OPTION_COUNT 52

typedef struct kelpos_option {
	char letter;      /* the option letter; '*' in the end row */
	const char *help; /* one-line help text; NULL in the end row */
	int kind;         /* KELPOS_OPT_FLAG, KELPOS_OPT_VALUE or KELPOS_OPT_END */
	int reserved1;    /* zero */
	int reserved2;    /* zero */
} kelpos_option;

/* Parses argv[1..argc-1] against the table.  0 when every option was known,
 * KELPOS_HELP for "--help", -1 otherwise (see above). */
int kelpos_process_options(int argc, char **argv, const kelpos_option *options) C_NOEXCEPT;

/* 1 when the option with this index was given, else 0 (also for an index
 * outside 0 to 51). */
int boption_is_set(int index) C_NOEXCEPT;

/* The value given with the option, or NULL when it was not given, takes no
 * value, or the index is outside 0 to 51.  Points into argv. */
const char *boption_get_val(int index) C_NOEXCEPT;

/* Reports a failed assertion of `expression` at file:line on standard error
 * and aborts the process. */
__attribute__((noreturn)) void bassert(const char *expression, const char *file,
				       int line) C_NOEXCEPT;

C_API_END

#endif /* KELPOS_H */
