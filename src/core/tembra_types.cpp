/*
 * The pixel types, one row each: what a class of pixels is to CFITSIO and
 * to the writers, and what the stored values of a BITPIX are. Every choice
 * of datatype, BITPIX, class, range or convention reads these rows.
 */
#include "tembra_types.h"

/* CFITSIO's internal header, for the value ranges its conversions allow. */
extern "C" {
#include <fitsio2.h>
}

#include <limits.h>

/* Element k of an array of elements of type T. */
template <typename T>
static double tembra_value_at(const void *data, size_t k)
{
    return (double)((const T *)data)[k];
}
template <typename T>
static long long tembra_integer_at(const void *data, size_t k)
{
    return (long long)((const T *)data)[k];
}
/* The row of a class whose elements are of type T. */
#define TEMBRA_ELEMENTS(T) tembra_value_at<T>, tembra_integer_at<T>

/* Class, CFITSIO datatype, element size;
 * the BITPIX pixstore writes it as without a mode, whether it is written
 * so, the BITPIX of the raw mode where it differs, and the image type of
 * the physical mode (CFITSIO writes that convention's BZERO with it); the
 * host's name of the class; its elements read. */
static const tembra_class_type tembra_class_types[] = {
    {TEMBRA_DATA_UINT8, TBYTE, 1, BYTE_IMG, true, 0, 0, "uint8", TEMBRA_ELEMENTS(uint8_t)},
    {TEMBRA_DATA_INT8, TSBYTE, 1, BYTE_IMG, false, 0, SBYTE_IMG, "int8", TEMBRA_ELEMENTS(int8_t)},
    {TEMBRA_DATA_INT16, TSHORT, 2, SHORT_IMG, true, 0, 0, "int16", TEMBRA_ELEMENTS(int16_t)},
    {TEMBRA_DATA_UINT16, TUSHORT, 2, SHORT_IMG, true, 0, USHORT_IMG, "uint16", TEMBRA_ELEMENTS(uint16_t)},
    {TEMBRA_DATA_INT32, TINT, 4, LONG_IMG, true, 0, 0, "int32", TEMBRA_ELEMENTS(int32_t)},
    {TEMBRA_DATA_UINT32, TUINT, 4, LONG_IMG, true, 0, ULONG_IMG, "uint32", TEMBRA_ELEMENTS(uint32_t)},
    {TEMBRA_DATA_INT64, TLONGLONG, 8, 0, false, LONGLONG_IMG, LONGLONG_IMG, "int64", TEMBRA_ELEMENTS(int64_t)},
    {TEMBRA_DATA_UINT64, TULONGLONG, 8, 0, false, 0, ULONGLONG_IMG, "uint64", TEMBRA_ELEMENTS(uint64_t)},
    {TEMBRA_DATA_SINGLE, TFLOAT, 4, FLOAT_IMG, true, 0, 0, "single", TEMBRA_ELEMENTS(float)},
    {TEMBRA_DATA_DOUBLE, TDOUBLE, 8, DOUBLE_IMG, true, 0, 0, "double", TEMBRA_ELEMENTS(double)},
};

/* BITPIX, the class of its stored values, whether the default mode reads
 * it; the range of its stored integers, and that range with the margins
 * CFITSIO's conversions allow for rounding (0 to 0 for the floating-point
 * BITPIX, into which CFITSIO converts any value: no range); the BZERO that
 * shifts its stored values into another integer class with BSCALE 1, and
 * that class; the class of its other scaled values. CFITSIO's double
 * limits of 64-bit integers round to 2^63, which none holds: the exact
 * ones. */
static const tembra_bitpix_type tembra_bitpix_types[] = {
    {BYTE_IMG, TEMBRA_DATA_UINT8, true, 0, UCHAR_MAX, DUCHAR_MIN, DUCHAR_MAX, -128.0, TEMBRA_DATA_INT8,
     TEMBRA_DATA_SINGLE},
    {SHORT_IMG, TEMBRA_DATA_INT16, true, SHRT_MIN, SHRT_MAX, DSHRT_MIN, DSHRT_MAX, 32768.0, TEMBRA_DATA_UINT16,
     TEMBRA_DATA_SINGLE},
    {LONG_IMG, TEMBRA_DATA_INT32, true, INT_MIN, INT_MAX, DINT_MIN, DINT_MAX, 2147483648.0, TEMBRA_DATA_UINT32,
     TEMBRA_DATA_DOUBLE},
    {LONGLONG_IMG, TEMBRA_DATA_INT64, false, LLONG_MIN, LLONG_MAX, (long double)LLONG_MIN, (long double)LLONG_MAX,
     9223372036854775808.0, TEMBRA_DATA_UINT64, TEMBRA_DATA_DOUBLE},
    {FLOAT_IMG, TEMBRA_DATA_SINGLE, true, 0, 0, 0, 0, 0, TEMBRA_DATA_SINGLE, TEMBRA_DATA_SINGLE},
    {DOUBLE_IMG, TEMBRA_DATA_DOUBLE, true, 0, 0, 0, 0, 0, TEMBRA_DATA_DOUBLE, TEMBRA_DATA_DOUBLE},
};

const tembra_class_type *tembra_type_of_data(tembra_data_class data_class)
{
    for (const tembra_class_type &type : tembra_class_types) {
        if (type.data_class == data_class)
            return &type;
    }
    return NULL;
}

const tembra_bitpix_type *tembra_type_of_bitpix(int bitpix)
{
    for (const tembra_bitpix_type &type : tembra_bitpix_types) {
        if (type.bitpix == bitpix)
            return &type;
    }
    return NULL;
}

const tembra_class_type *tembra_type_of_image_type(int image_type)
{
    for (const tembra_class_type &type : tembra_class_types) {
        if (type.bitpix == image_type || type.raw_bitpix == image_type || type.physical_image_type == image_type)
            return &type;
    }
    return NULL;
}
