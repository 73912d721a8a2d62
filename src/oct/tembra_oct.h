/*
 * tembra's Octave-native bridge: the arguments and results of the seven
 * functions as Octave values and the core's plain values, and what a call
 * reported printed and raised the way Octave's MEX interface prints and
 * raises it, so that the native functions and the MEX modules are told
 * apart by nothing a caller sees. The failure convention is the core's
 * (tembra_api.h).
 */
#ifndef TEMBRA_OCT_H
#define TEMBRA_OCT_H

#include "tembra_api.h"

#include <octave/oct.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

/* ---- Errors and the lines of a call ------------------------------------- */
/* Raises an argument error of the function `function` as the MEX modules
 * raise one: "NAME: " and the message, with the argument errors'
 * identifier. */
[[noreturn]] void tembra_oct_refuse_args(const char *function, const char *message);
/* Raises the argument-count errors: `count_message` when the argument count
 * is wrong, then "Too many output arguments." when more than `max_results`
 * results were asked for. */
void tembra_oct_check_counts(const char *function, bool count_ok, const char *count_message, int nargout,
                             int max_results);
/* Prints the lines of what the work of the function `function` reported:
 * each warning's line followed by the warning, then the failure's line,
 * then its hints as warnings, each warning after "NAME: " as the MEX
 * modules' are. Returns the failed site, NULL when the work did not fail. */
const tembra_site *tembra_oct_report(const char *function, const tembra_failure &failure);
/* A failure record for the work of a call, which asks Octave whether the
 * user interrupted it. */
tembra_failure tembra_oct_failure();
/* Raises the message of the site tembra_oct_report returned after
 * "NAME: ", with the site's identifier; does nothing for NULL. Called once
 * the core has released everything. */
void tembra_oct_raise(const char *function, const tembra_site *failed);

/* ---- Arguments ----------------------------------------------------------- */
/* The characters of a char array, column by column, into *text. False when
 * the text holds a NUL character, which would cut the name CFITSIO sees. */
bool tembra_oct_copy_string(const octave_value &argument, std::string *text);
/* The file-name argument: a char array with one row. Raises the file-name
 * argument errors otherwise. */
std::string tembra_oct_filename(const char *function, const octave_value &argument);

/* The typed Octave arrays whose storage the core's values of a call
 * borrow, kept alive for the call. An argument's own storage is shared,
 * never copied, except where the core's view of it needs other storage: a
 * range, the real parts of a complex array, a sparse scalar. */
typedef std::vector<std::shared_ptr<const void>> tembra_oct_kept;
/* An Octave value as a borrowed host array: its class, dimensions and
 * storage. Cells, structs, function handles and objects are OTHER. */
tembra_array tembra_oct_array(const octave_value &value, tembra_oct_kept &kept);
/* The fields of a struct in its field order, valued from its first element;
 * all unassigned when it has none. */
tembra_fields tembra_oct_fields(const octave_value &header, tembra_oct_kept &kept);
/* The header argument of the writers: argument `position` (0-based) when
 * exactly position + 1 arguments were given, else no field at all (the
 * placeholder header). Raises when the argument is no struct. */
tembra_fields tembra_oct_header_arg(const char *function, const octave_value_list &args, int position,
                                    tembra_oct_kept &kept);
/* The arguments of a call of an image function without its mode, which
 * goes into *mode (tembra_mode_given); the default mode when the call has
 * no mode argument. Raises when the mode argument names no mode. */
octave_value_list tembra_oct_mode_args(const char *function, const octave_value_list &args, tembra_mode *mode);
/* The comments argument of cardstore: its fields, valued from its one
 * element. Raises when it is no 1x1 struct. */
tembra_fields tembra_oct_comments_arg(const char *function, const octave_value &comments, tembra_oct_kept &kept);

/* ---- Results ------------------------------------------------------------- */
/* The 1x1 struct of a header: one field per name, holding the value of the
 * first card of that name, in card order (tembra_struct_fields). With
 * `comments`, also the struct of the same fields holding each keyword's
 * comment, or for COMMENT, HISTORY and the blank name a cell column of the
 * texts of their cards. */
octave_value tembra_oct_header_struct(const tembra_header *header, octave_value *comments = NULL);

/* Storage for a read: an Octave array of the read's class whose elements
 * are never constructed (no zero-fill), filled by the core. Its allocation
 * never raises; a failed one gives NULL. The core reads into it on the file
 * it opened for the header. */
class tembra_oct_storage final : public tembra_storage {
public:
    void *allocate(tembra_class class_id, const std::vector<size_t> &extents, size_t count) override;
    bool may_raise() const override { return false; }
    size_t max_count() const override;
    /* The array read, as a value; an empty value when the read failed,
     * whose array is then freed. */
    octave_value result(const tembra_failure &failure);

private:
    /* Makes the value of the array allocate made. Only after the read: a
     * value of one element becomes a scalar and lets the array go. */
    std::function<octave_value()> m_result;
};

#endif
