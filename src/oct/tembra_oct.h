/*
 * tembra's Octave-native bridge: the arguments and results of the seven
 * functions as Octave values, and what a call reported printed and raised
 * the way Octave's MEX interface prints and raises it, so that the native
 * functions and the MEX modules are told apart by nothing a caller sees.
 * The failure convention is the core's (tembra_core.h).
 */
#ifndef TEMBRA_OCT_H
#define TEMBRA_OCT_H

#include "tembra_core.h"

#include <octave/oct.h>

#include <string>

/* ---- Errors and the lines of a call ------------------------------------- */
/* Raises an argument error of the function `function` as the MEX interface
 * raises one: the message after "NAME: ", without identifier. */
[[noreturn]] void tembra_oct_argument_error(const char *function, const char *message);
/* Raises the argument-count errors: `count_message` when the argument count
 * is wrong, then "Too many output arguments." when more than `max_results`
 * results were asked for. */
void tembra_oct_check_counts(const char *function, bool count_ok, const char *count_message, int nargout,
                             int max_results);
/* Prints the lines of what the work of a call reported: each warning's line
 * followed by the warning, then the failure's line. Returns the failed site,
 * NULL when the work did not fail. */
const tembra_site *tembra_oct_report(const tembra_failure &failure);
/* Raises the message of the site tembra_oct_report returned, with the
 * identifier "tembra:" and the site's word; does nothing for NULL. Called
 * once the core has released everything. */
void tembra_oct_raise(const char *function, const tembra_site *failed);

/* ---- Arguments ----------------------------------------------------------- */
/* The characters of a char array, column by column, into *text. False when
 * the text holds a NUL character, which would cut the name CFITSIO sees. */
bool tembra_oct_copy_string(const octave_value &argument, std::string *text);
/* The file-name argument: a char array with one row. Raises the file-name
 * argument errors otherwise. */
std::string tembra_oct_filename(const char *function, const octave_value &argument);

/* ---- Results ------------------------------------------------------------- */
/* The 1x1 struct of a header: one field per name, holding the value of the
 * first card of that name, in card order. */
octave_value tembra_oct_header_struct(const tembra_header *header);

#endif
