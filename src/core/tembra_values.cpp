/*
 * The host arrays the core borrows: their element count, whether they are
 * scalars, an element as a double, and a row of doubles as such an array.
 */
#include "tembra_types.h"

#include <stdint.h>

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
    const void *data = array.data;
    switch (array.data_class) {
    case TEMBRA_DATA_DOUBLE: return ((const double *)data)[k];
    case TEMBRA_DATA_SINGLE: return ((const float *)data)[k];
    case TEMBRA_DATA_INT8: return ((const int8_t *)data)[k];
    case TEMBRA_DATA_UINT8: return ((const uint8_t *)data)[k];
    case TEMBRA_DATA_INT16: return ((const int16_t *)data)[k];
    case TEMBRA_DATA_UINT16: return ((const uint16_t *)data)[k];
    case TEMBRA_DATA_INT32: return ((const int32_t *)data)[k];
    case TEMBRA_DATA_UINT32: return ((const uint32_t *)data)[k];
    case TEMBRA_DATA_INT64: return (double)((const int64_t *)data)[k];
    case TEMBRA_DATA_UINT64: return (double)((const uint64_t *)data)[k];
    default: return 0.0;
    }
}

tembra_array tembra_double_row(const std::vector<double> &values)
{
    tembra_array row;
    row.data_class = TEMBRA_DATA_DOUBLE;
    row.dims = {1, values.size()};
    row.data = values.data();
    return row;
}
