/*
 * tembra's Octave-native bridge: the arguments and results of the
 * functions as Octave values and the core's plain values, and what a call
 * reported printed and raised the way Octave's MEX interface prints and
 * raises it, so that the native functions and the MEX modules are told
 * apart by nothing a caller sees. The failure convention is the core's
 * (tembra_api.h).
 */
#ifndef TEMBRA_OCT_H
#define TEMBRA_OCT_H

#include "tembra_api.h"
#include "tembra_bridge.h"

#include <octave/oct.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

/* The typed Octave arrays whose storage the core's values of a call
 * borrow, and the texts it copied, kept alive for the call. An argument's
 * own storage is shared, never copied, except where the core's view of it
 * needs other storage: a range, the real parts of a complex array, a
 * sparse scalar. */
typedef std::vector<std::shared_ptr<const void>> tembra_oct_kept;

/* A 1xN double row of the values; 0x0 for none. */
octave_value tembra_oct_double_row(const std::vector<double> &values);
/* An Octave value as a borrowed host array: its class, dimensions and
 * storage, kept in `kept`; of a complex array the real parts, and of a
 * complex scalar its imaginary part. Cells, structs, function handles and
 * objects are OTHER. */
tembra_array tembra_oct_array(const octave_value &value, tembra_oct_kept &kept);

/* ---- Image reading -------------------------------------------------------- */
/* Storage for a read: an Octave array of the read's class whose elements
 * are never constructed (no zero-fill), filled by the core. Its allocation
 * never raises; a failed one gives NULL. The core reads into it on the file
 * it opened for the header. */
class tembra_oct_storage final : public tembra_storage {
public:
    void *allocate(tembra_data_class class_id, const std::vector<size_t> &extents, size_t count) override;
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

/* Where a table read puts its columns: each numeric, logical or char
 * array in an Octave array of its own, never zero-filled; complex ones and
 * cells in the core's memory, copied. */
class tembra_oct_column_storage final : public tembra_column_storage {
public:
    void *allocate(const tembra_made_array &array) override;
    /* The value made for `array`, once it is filled. */
    octave_value value_of(const tembra_made_array &array) const;

private:
    std::vector<std::pair<const tembra_made_array *, std::function<octave_value()>>> m_made;
};

/* ---- One call of a function ----------------------------------------------- */
/* The arguments and results of a call of the function `function` and what
 * its gateway asks of Octave, with the members of the MEX bridge's call
 * (tembra.h), the shared ones from tembra_bridge.h. Errors and warnings
 * come after "NAME: ", as the MEX modules' do. */
class tembra_oct_call final : public tembra_bridge_call<tembra_oct_call, octave_value> {
public:
    typedef tembra_oct_storage storage;
    typedef tembra_oct_column_storage column_storage;

    tembra_oct_call(const char *function, const octave_value_list &args, int nargout)
        : tembra_bridge_call(function, args.length(), nargout), m_args(args)
    {
    }

    /* True when input `position` (0-based) is a string. */
    bool is_text(int position) const;
    /* True when input `position` (0-based) is a struct. */
    bool is_struct(int position) const;
    /* The fields of a header or comments input in its field order, valued
     * from its first element, all unassigned when it has none; no fields
     * for NULL. */
    tembra_fields fields(const octave_value *header);
    /* Input `position` as a borrowed host array: its class, dimensions and
     * storage. Cells, structs, function handles and objects are OTHER. */
    tembra_array array(int position);
    /* The texts of a char row input, or of a cell array input whose every
     * cell is a char row or empty; false for other inputs. */
    bool texts(int position, std::vector<std::string> *texts) const;
    /* The table input of colstore and rowstore: the fields of a 1x1
     * struct as columns; raises TEMBRA_TABLE_REFUSAL for another input. */
    tembra_table_values table(int position);

    /* The header struct as the result: one field per name, holding the
     * value of the first card of that name, in card order
     * (tembra_read_fields); with two results asked for, also the struct
     * of the same fields holding each keyword's comment, or for COMMENT,
     * HISTORY and the blank name a cell column of the texts of their
     * cards; with three, also the cards as stored as a char matrix, a
     * card a row. */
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
    /* The results of the call, for Octave. */
    const octave_value_list &results() const { return m_results; }

private:
    friend class tembra_bridge_call<tembra_oct_call, octave_value>;
    /* The host's side of the shared members (tembra_bridge.h). A text is
     * the characters of a char input, column by column, kept with the
     * call's values. */
    size_t elements(int position) const { return (size_t)m_args(position).numel(); }
    size_t rows(int position) const { return (size_t)m_args(position).rows(); }
    const octave_value *input(int position) const { return &m_args(position); }
    const char *whole_text(int position);
    void print(const std::string &text) const;
    void warn(const char *identifier, const char *text) const;
    void raise_error(const char *identifier, const char *message) const;
    static int (*interruption())();

    octave_value_list m_args;
    tembra_oct_kept m_kept;
    octave_value_list m_results;
};

#endif
