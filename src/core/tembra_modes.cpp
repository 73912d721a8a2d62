/*
 * The value modes of the image functions: which class a read returns and
 * how CFITSIO is asked for the pixels, from the stored BITPIX and the
 * image's scaling.
 */
#include "tembra_core.h"

#include <math.h>
#include <string.h>
#include <strings.h>

int tembra_parse_mode(const char *text, tembra_mode *mode)
{
    static const struct {
        const char *name;
        tembra_mode mode;
    } modes[] = {{"physical", TEMBRA_MODE_PHYSICAL}, {"raw", TEMBRA_MODE_RAW}};
    for (const auto &known : modes) {
        if (strcasecmp(text, known.name) == 0) {
            *mode = known.mode;
            return 1;
        }
    }
    return 0;
}

int tembra_mode_given(const char *function, int count, int last_is_char)
{
    /* Per function: the argument count of the form whose last argument is
     * always a mode, and the count at which a char last argument is one
     * (where the form without mode takes no char there); 0 for none. */
    static const struct {
        const char *function;
        int mode_count;
        int char_mode_count;
    } forms[] = {
        {"pixload", 2, 0},
        {"pixloadbox", 4, 0},
        {"pixstore", 4, 3},
        {"pixstorebox", 5, 4},
    };
    for (const auto &form : forms) {
        if (strcmp(function, form.function) == 0)
            return count == form.mode_count || (last_is_char && count == form.char_mode_count);
    }
    return 0;
}

int tembra_argument_mode(const tembra_array &argument, const char *text, tembra_mode *mode)
{
    int row = argument.data_class == TEMBRA_DATA_CHAR && argument.dims.size() == 2 && argument.dims[0] == 1;
    return row && text && tembra_parse_mode(text, mode);
}

/* The integer conventions: BITPIX, the BZERO that shifts its stored values
 * into the range of another integer type (with BSCALE 1), and that type. */
static const struct {
    int bitpix;
    double bzero;
    tembra_class shifted;
} tembra_integer_conventions[] = {
    {BYTE_IMG, -128.0, TEMBRA_CLASS_INT8},
    {SHORT_IMG, 32768.0, TEMBRA_CLASS_UINT16},
    {LONG_IMG, 2147483648.0, TEMBRA_CLASS_UINT32},
    {LONGLONG_IMG, 9223372036854775808.0, TEMBRA_CLASS_UINT64},
};

/* The class of the stored values of an integer BITPIX, and of no shift. */
static int tembra_stored_class(int bitpix, tembra_class *class_id)
{
    switch (bitpix) {
    case BYTE_IMG: *class_id = TEMBRA_CLASS_UINT8; return 1;
    case SHORT_IMG: *class_id = TEMBRA_CLASS_INT16; return 1;
    case LONG_IMG: *class_id = TEMBRA_CLASS_INT32; return 1;
    case LONGLONG_IMG: *class_id = TEMBRA_CLASS_INT64; return 1;
    default: return 0;
    }
}

int tembra_unsigned_convention(const tembra_info *info)
{
    for (const auto &convention : tembra_integer_conventions) {
        if (info->bitpix == convention.bitpix && info->bscale == 1.0 && info->bzero == convention.bzero)
            return 1;
    }
    return 0;
}

/* CFITSIO's datatype and the element size of a class of pixels. */
static int tembra_class_datatype(tembra_class class_id, size_t *element_size)
{
    static const struct {
        tembra_class class_id;
        int datatype;
        size_t size;
    } types[] = {
        {TEMBRA_CLASS_UINT8, TBYTE, 1},       {TEMBRA_CLASS_INT8, TSBYTE, 1},
        {TEMBRA_CLASS_INT16, TSHORT, 2},      {TEMBRA_CLASS_UINT16, TUSHORT, 2},
        {TEMBRA_CLASS_INT32, TINT, 4},        {TEMBRA_CLASS_UINT32, TUINT, 4},
        {TEMBRA_CLASS_INT64, TLONGLONG, 8},   {TEMBRA_CLASS_UINT64, TULONGLONG, 8},
        {TEMBRA_CLASS_SINGLE, TFLOAT, 4},     {TEMBRA_CLASS_DOUBLE, TDOUBLE, 8},
    };
    for (const auto &type : types) {
        if (type.class_id == class_id) {
            *element_size = type.size;
            return type.datatype;
        }
    }
    return 0;
}

int tembra_plan_read(tembra_mode mode, const tembra_info *info, tembra_read_plan *plan)
{
    plan->unscaled = 0;
    plan->blank_as_nan = 0;
    plan->flips_sign = 0;
    if (mode == TEMBRA_MODE_DEFAULT) {
        if (!tembra_read_datatype(info->bitpix, &plan->class_id, &plan->element_size))
            return 0;
    } else if (info->bitpix == FLOAT_IMG || info->bitpix == DOUBLE_IMG) {
        /* Floating-point pixels are read as the default table reads them,
         * scaled unless the mode asks for the stored values. */
        tembra_read_datatype(info->bitpix, &plan->class_id, &plan->element_size);
        plan->unscaled = mode == TEMBRA_MODE_RAW;
    } else if (!tembra_stored_class(info->bitpix, &plan->class_id)) {
        return 0;
    } else if (mode == TEMBRA_MODE_RAW) {
        plan->unscaled = 1;
    } else if (info->bscale == 1.0 && info->bzero == 0.0) {
        /* Physical values are the stored ones. */
    } else {
        int shifted = 0;
        for (const auto &convention : tembra_integer_conventions) {
            if (info->bitpix == convention.bitpix && info->bscale == 1.0 && info->bzero == convention.bzero) {
                plan->class_id = convention.shifted;
                shifted = 1;
                plan->flips_sign = 1;
            }
        }
        /* Other scaled integers take a floating-point class wide enough
         * for their stored values, and BLANK pixels become NaN. */
        if (!shifted) {
            int narrow = info->bitpix == BYTE_IMG || info->bitpix == SHORT_IMG;
            plan->class_id = narrow ? TEMBRA_CLASS_SINGLE : TEMBRA_CLASS_DOUBLE;
            plan->blank_as_nan = 1;
        }
    }
    plan->datatype = tembra_class_datatype(plan->class_id, &plan->element_size);
    return plan->datatype != 0;
}

int tembra_rounds_scaled_values(const tembra_info *info)
{
    return info->bitpix > 0 && info->bitpix != LONGLONG_IMG &&
           (info->bscale != floor(info->bscale) || info->bzero != floor(info->bzero));
}
