/*
 * Octave values as the core's host values: borrowed arrays, the fields of a
 * header struct, and the storage a read fills, which becomes the result.
 */
#ifndef TEMBRA_OCT_VALUES_H
#define TEMBRA_OCT_VALUES_H

#include "tembra_oct.h"

#include <functional>
#include <memory>
#include <vector>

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

/* Storage for a read: an Octave array of the read's class whose elements
 * are never constructed (no zero-fill), filled by the core. Its allocation
 * never raises; a failed one gives NULL. */
class tembra_oct_storage : public tembra_storage {
public:
    void *allocate(tembra_class class_id, const std::vector<size_t> &extents, size_t count) override;
    bool may_raise() const override { return false; }
    size_t max_count() const override;
    /* The filled array as a value; call once, after the read succeeded. */
    octave_value result();
    /* Frees the array of a read that failed. */
    void discard() { m_result = nullptr; }

private:
    /* Makes the value of the array allocate made. Only after the read: a
     * value of one element becomes a scalar and lets the array go. */
    std::function<octave_value()> m_result;
};

#endif
