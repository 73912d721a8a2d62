/*
 * tembra's MEX bridge: the host arguments and arrays of the MEX interface
 * (MATLAB and GNU Octave), and the FITS work that still takes them. The
 * failure convention is the core's (tembra_core.h); tembra_report prints
 * what a call reported and tembra_raise raises its message.
 */
#ifndef TEMBRA_H
#define TEMBRA_H

#include "tembra_core.h"

#include <mex.h>

#include <limits>

/* ---- Host arguments ---------------------------------------------------- */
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
/* Checks that a file-name argument is a char row vector and copies it;
 * raises the file-name argument errors otherwise. */
char *tembra_get_filename(const mxArray *argument);
/* The header argument of the image writers: argument `position` (0-based)
 * when exactly position + 1 arguments were given, else the placeholder
 * header, which writes no keyword. Raises when the argument is no struct. */
const mxArray *tembra_get_header_arg(int nrhs, const mxArray *prhs[], int position);

/* ---- Pixel regions ------------------------------------------------------ */
/* Validates a first and a last pixel against an image: class, then shape,
 * then component by component. */
void tembra_check_coordinate(const mxArray *first, const mxArray *last,
                             const tembra_info *info, tembra_failure *failure);
/* The last pixel (1 x naxis double) of the box that `data` covers when its
 * first element is placed at `first`. */
mxArray *tembra_get_lpixels(const mxArray *first, const mxArray *data,
                            const tembra_info *info, tembra_failure *failure);
/* A coordinate argument as a pixel vector (tembra_new_vector). */
long *tembra_convert_dbl2long(const mxArray *coordinate, int count);

/* ---- Header reading ----------------------------------------------------- */
mxArray *tembra_adapt_frecord(const tembra_record *record);
mxArray *tembra_adapt_fheader(const tembra_header *header);

/* ---- Header writing and keyword deletion -------------------------------- */
int tembra_is_scalar(const mxArray *array);
/* Refuses, before any file work, the header fields that the writer could
 * not write whole: scalars of a class without keyword type (site 25), NaN
 * and Inf values, text outside printable ASCII and names CFITSIO cannot
 * write (site 27). */
void tembra_check_fields(const mxArray *header, tembra_failure *failure);
/* Writes the fields of the first element of a struct, which
 * tembra_check_fields accepted, as keywords into an open file; closes the
 * file when it fails. */
void tembra_write_fields(fitsfile *file, const mxArray *header, tembra_failure *failure);
/* An upper bound of the cards that writing the fields of a header adds:
 * tembra_open_header's `added_cards`. */
int tembra_header_cards(const mxArray *header);
/* Checks the fields, opens or creates the file (a 1x1 byte image), writes
 * the fields and closes it. */
void tembra_write_header(const char *filename, const mxArray *header, tembra_failure *failure);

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
/* pixloadbox's read of the box between two coordinate arguments that
 * tembra_check_coordinate accepted. */
void tembra_read_box(const char *filename, const tembra_info *info, const mxArray *first, const mxArray *last,
                     tembra_storage &storage, tembra_failure *failure);

/* ---- Image writing ------------------------------------------------------ */
tembra_info *tembra_calc_info(const mxArray *array, tembra_failure *failure);
/* Refuses data that no write routine can take whole and exactly. */
void tembra_check_image_data(const mxArray *array, tembra_failure *failure);
/* Writes data that tembra_check_image_data accepted, with the routine of
 * its class. */
void tembra_write_image_execute(fitsfile *file, const mxArray *array, const tembra_info *info,
                                long *first, long *last, int *status);
void tembra_write_image_impl(const char *filename, const mxArray *header,
                             const mxArray *array, long *first, long *last,
                             const tembra_info *info, tembra_failure *failure);
void tembra_write_image(const char *filename, const mxArray *header,
                        const mxArray *array, tembra_failure *failure);
/* Writes `data` into the existing image with its first element at the
 * validated pixel `first`; `last` comes from tembra_get_lpixels. */
void tembra_write_subset(const char *filename, const mxArray *header,
                         const mxArray *data, const mxArray *first,
                         const mxArray *last, const tembra_info *info,
                         tembra_failure *failure);

#endif
