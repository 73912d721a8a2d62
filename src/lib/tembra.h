/*
 * tembra's MEX bridge: the host arguments and arrays of the MEX interface
 * (MATLAB and GNU Octave) converted to the core's plain values and back,
 * and the image reads into host arrays. A gateway works through one
 * tembra_mex_call, whose members are those of the native bridge's call
 * (tembra_oct.h), the shared ones from tembra_bridge.h. The failure
 * convention is the core's (tembra_api.h).
 */
#ifndef TEMBRA_H
#define TEMBRA_H

#include "tembra_api.h"
#include "tembra_bridge.h"

#include <mex.h>

#include <limits>
#include <type_traits>

/* ---- Header reading ----------------------------------------------------- */
/* The header struct; with `comments`, also the struct of the same fields
 * holding each keyword's comment, or for COMMENT, HISTORY and the blank
 * name a cell column of the texts of their cards. */
mxArray *tembra_mex_header_struct(const tembra_header *header, mxArray **comments = NULL);
/* The cards of a header as a char matrix, a card a row. */
mxArray *tembra_mex_card_matrix(const std::vector<std::string> &cards);
/* The 1xN struct array of a file's HDUs, one element each, in file order. */
mxArray *tembra_mex_hdu_struct(const std::vector<tembra_hdu> &hdus);

/* The text of a char array column by column, one byte a character; a
 * character beyond 8 bits becomes 0x7f. */
std::string tembra_get_text(const mxArray *text);
/* A 1xN double row of the values; 0x0 for none. */
mxArray *tembra_mex_double_row(const std::vector<double> &values);
/* A host array as the core borrows it; of a complex array, the real and
 * imaginary parts. */
tembra_array tembra_mex_array(const mxArray *array);
/* The host class of a core class. */
mxClassID tembra_mex_host_class(tembra_data_class class_id);

/* ---- Image reading ------------------------------------------------------ */
/* The elements a host array can hold. */
static inline size_t tembra_mex_max_count()
{
    return (size_t)std::numeric_limits<mwSize>::max();
}
/* 1 when `count` elements fit the host's mwSize. */
static inline int tembra_mex_fits_mwsize(size_t count)
{
    return count <= tembra_mex_max_count();
}
/* Storage of a read: a host array made by the host's allocator, which
 * raises when memory runs out. */
class tembra_mex_storage final : public tembra_storage {
public:
    void *allocate(tembra_data_class class_id, const std::vector<size_t> &extents, size_t count) override;
    bool may_raise() const override { return true; }
    size_t max_count() const override { return tembra_mex_max_count(); }
    /* The array read, or NULL when the read failed: the array is then freed. */
    mxArray *result(const tembra_failure &failure);

private:
    mxArray *array_ = NULL;
};

/* Where a table read puts its columns: the core's own memory, copied into
 * host arrays once the file is closed, since the host's allocator may
 * raise. */
class tembra_mex_column_storage final : public tembra_column_storage {
public:
    void *allocate(const tembra_made_array &) override { return NULL; }
};

/* ---- One call of a function --------------------------------------------- */
/* The arguments and results of a call and what its gateway asks of the
 * host, with the members both bridges share (tembra_bridge.h). The host may
 * raise an error by unwinding the stack without running destructors
 * (MATLAB), so the call owns nothing: texts are copied into memory of the
 * host's allocator, which the host frees after the call. */
class tembra_mex_call final : public tembra_bridge_call<tembra_mex_call, mxArray> {
public:
    typedef tembra_mex_storage storage;
    typedef tembra_mex_column_storage column_storage;

    tembra_mex_call(const char *function, int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[])
        : tembra_bridge_call(function, nrhs, nlhs), plhs_(plhs), prhs_(prhs)
    {
    }

    /* True when input `position` (0-based) is a char array. */
    bool is_text(int position) const;
    /* True when input `position` (0-based) is a struct. */
    bool is_struct(int position) const;
    /* The fields of a header or comments input, with their values in its
     * first element; no fields for NULL. */
    tembra_fields fields(const mxArray *header) const;
    /* Input `position` as the core borrows it. */
    tembra_array array(int position) const;
    /* The texts of a char row input, or of a cell array input whose every
     * cell is a char row or empty; false for other inputs. */
    bool texts(int position, std::vector<std::string> *texts) const;
    /* The table input of colstore and rowstore: the fields of a 1x1
     * struct as columns; raises TEMBRA_TABLE_REFUSAL for another input. */
    tembra_table_values table(int position) const;

    /* The header struct as the first result, the struct of the comments
     * as the second when two were asked for, and the cards as stored as a
     * char matrix, a card a row, as the third when three were. */
    void return_header(const tembra_header *header);
    /* The array a read filled as the result; none when the read failed,
     * whose array is then freed. */
    void return_read(storage &read, const tembra_failure &failure);
    /* The HDUs of a listing as a 1xN struct array result; with no result
     * asked for, their listing printed instead. */
    void return_hdus(const std::vector<tembra_hdu> &hdus);
    /* The columns of a table read as a 1x1 struct, and with two results
     * asked for the struct of the null masks of the columns that can
     * hold nulls. */
    void return_table(const std::vector<tembra_table_column> &columns, const column_storage &storage);
    /* The columns of a table as a 1xN struct array result; with no result
     * asked for, their listing printed instead. */
    void return_columns(const std::vector<tembra_column_info> &columns);

private:
    friend class tembra_bridge_call<tembra_mex_call, mxArray>;
    /* The host's side of the shared members (tembra_bridge.h). Texts are
     * copied by mxGetString into memory of the host's allocator. */
    size_t elements(int position) const { return mxGetNumberOfElements(prhs_[position]); }
    size_t rows(int position) const { return mxGetM(prhs_[position]); }
    const mxArray *input(int position) const { return prhs_[position]; }
    const char *whole_text(int position) const;
    void print(const std::string &text) const;
    void warn(const char *identifier, const char *text) const;
    void raise_error(const char *identifier, const char *message) const;
    static int (*interruption())();

    mxArray **plhs_;
    const mxArray **prhs_;
};
static_assert(std::is_trivially_destructible<tembra_mex_call>::value,
              "a host error may skip the destructors of a MEX call");

#endif
