/*
 * tembra's MEX bridge: the host arguments and arrays of the MEX interface
 * (MATLAB and GNU Octave) converted to the core's plain values and back,
 * and the image reads into host arrays. The failure convention is the
 * core's (tembra_api.h); tembra_report prints what a call reported and
 * tembra_raise raises its message.
 */
#ifndef TEMBRA_H
#define TEMBRA_H

#include "tembra_api.h"

#include <mex.h>

#include <limits>

/* ---- Host arguments ---------------------------------------------------- */
/* A failure record for the work of a call, which asks the host whether the
 * user interrupted it where the host can tell (Octave; MATLAB's MEX
 * interface has no documented way). */
tembra_failure tembra_mex_failure();
/* Prints the lines of what the work of a call reported: each warning's line
 * followed by the host's warning, then the failure's line, then its hints
 * as warnings. Returns the failed site, NULL when the work did not fail. */
const tembra_site *tembra_report(const tembra_failure &failure);
/* Raises the message of the site tembra_report returned, with its
 * identifier; does nothing for NULL. Called after the failure record is
 * gone: the host may unwind without running destructors. */
void tembra_raise(const tembra_site *failed);
/* Raises an argument error of a function, before any file work. */
void tembra_refuse_args(const char *message);
/* Copies a char array into a host-allocated, NUL-terminated buffer. Returns
 * NULL when the name would reach CFITSIO other than whole: the host's
 * conversion did not fit, or the text holds a NUL character. */
char *tembra_copy_string(const mxArray *text);
/* The mode of a call of an image function (tembra_mode_given), refused
 * when its argument names none; the default mode when the call has no
 * mode argument. Takes the mode argument off *nrhs. */
tembra_mode tembra_get_mode(const char *function, int *nrhs, const mxArray *prhs[]);
/* Checks that a file-name argument is a char row vector and copies it;
 * raises the file-name argument errors otherwise. */
char *tembra_get_filename(const mxArray *argument);
/* The header argument: argument `position` (0-based) when exactly
 * position + 1 arguments were given, else NULL, which stands for the
 * placeholder header that writes no keyword. Raises when the argument is
 * no struct. */
const mxArray *tembra_get_header_arg(int nrhs, const mxArray *prhs[], int position);
/* The comments argument of cardstore: raises when it is no 1x1 struct. */
const mxArray *tembra_get_comments_arg(const mxArray *comments);

/* ---- Host values as core values ---------------------------------------- */
/* A host array as the core borrows it. */
tembra_array tembra_get_array(const mxArray *array);
/* The fields of a header struct, with their values in its first element;
 * no fields for NULL. */
tembra_fields tembra_get_fields(const mxArray *header);

/* ---- Header reading ----------------------------------------------------- */
mxArray *tembra_adapt_frecord(const tembra_record *record);
/* The header struct; with `comments`, also the struct of the same fields
 * holding each keyword's comment, or for COMMENT, HISTORY and the blank
 * name a cell column of the texts of their cards. */
mxArray *tembra_adapt_fheader(const tembra_header *header, mxArray **comments = NULL);

/* ---- Image reading ------------------------------------------------------ */
/* The elements a host array can hold. */
static inline size_t tembra_max_count()
{
    return (size_t)std::numeric_limits<mwSize>::max();
}
/* 1 when `count` elements fit the host's mwSize. */
static inline int tembra_fits_mwsize(size_t count)
{
    return count <= tembra_max_count();
}
/* Storage of a read: a host array made by the host's allocator, which
 * raises when memory runs out. */
class tembra_mex_storage final : public tembra_storage {
public:
    void *allocate(tembra_class class_id, const std::vector<size_t> &extents, size_t count) override;
    bool may_raise() const override { return true; }
    size_t max_count() const override { return tembra_max_count(); }
    /* The array read, or NULL when the read failed: the array is then freed. */
    mxArray *result(const tembra_failure &failure);

private:
    mxArray *array_ = NULL;
};

#endif
