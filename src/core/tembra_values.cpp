/*
 * The host arrays the core borrows: their element count, whether they are
 * scalars, an element as a double, and a row of doubles as such an array.
 */
#include "tembra_types.h"

size_t tembra_array::count() const
{
    size_t product = 1;
    for (size_t length : dims)
        product *= length;
    return product;
}

int tembra_is_scalar(const tembra_array &array)
{
    for (size_t length : array.dims) {
        if (length != 1)
            return 0;
    }
    return 1;
}

double tembra_element_value(const tembra_array &array, size_t k)
{
    const tembra_class_type *type = tembra_type_of_data(array.data_class);
    return type ? type->value_at(array.data, k) : 0.0;
}

tembra_array tembra_double_row(const std::vector<double> &values)
{
    tembra_array row;
    row.data_class = TEMBRA_DATA_DOUBLE;
    row.dims = {1, values.size()};
    row.data = values.data();
    return row;
}
