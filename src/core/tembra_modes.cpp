/*
 * The value modes of the image functions: which class a read returns and
 * how CFITSIO is asked for the pixels, from the stored BITPIX and the
 * image's scaling.
 */
#include "tembra_readers.h"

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

int tembra_mode_given(const tembra_mode_form &form, int count, int last_is_char, int comments)
{
    if (comments && form.comments_position >= 0)
        return count == form.comments_mode_count;
    return count == form.mode_count || (last_is_char && count == form.char_mode_count);
}

int tembra_argument_mode(const tembra_array &argument, const char *text, tembra_mode *mode)
{
    int row = argument.data_class == TEMBRA_DATA_CHAR && argument.dims.size() == 2 && argument.dims[0] == 1;
    return row && text && tembra_parse_mode(text, mode);
}

int tembra_unsigned_convention(const tembra_info *info)
{
    const tembra_bitpix_type *stored = tembra_type_of_bitpix(info->bitpix);
    return stored && info->bitpix > 0 && info->bscale == 1.0 && info->bzero == stored->convention_bzero;
}

int tembra_plan_read(tembra_mode mode, const tembra_info *info, tembra_read_plan *plan)
{
    plan->unscaled = 0;
    plan->blank_as_nan = 0;
    plan->flips_sign = 0;
    const tembra_bitpix_type *stored = tembra_type_of_bitpix(info->bitpix);
    if (!stored || (mode == TEMBRA_MODE_DEFAULT && !stored->read)) {
        return 0;
    } else if (mode == TEMBRA_MODE_DEFAULT) {
        plan->class_id = stored->stored;
    } else if (info->bitpix < 0) {
        /* Floating-point pixels are read as the default table reads them,
         * scaled unless the mode asks for the stored values. */
        plan->class_id = stored->stored;
        plan->unscaled = mode == TEMBRA_MODE_RAW;
    } else if (mode == TEMBRA_MODE_RAW) {
        plan->class_id = stored->stored;
        plan->unscaled = 1;
    } else if (info->bscale == 1.0 && info->bzero == 0.0) {
        /* Physical values are the stored ones. */
        plan->class_id = stored->stored;
    } else if (tembra_unsigned_convention(info)) {
        plan->class_id = stored->shifted;
        plan->flips_sign = 1;
    } else {
        /* Other scaled integers take a floating-point class wide enough
         * for their stored values, and BLANK pixels become NaN. */
        plan->class_id = stored->scaled;
        plan->blank_as_nan = 1;
    }
    const tembra_class_type *type = tembra_type_of_data(plan->class_id);
    plan->datatype = type->datatype;
    plan->element_size = type->element_size;
    /* The null pixels of a tile-compressed image (ZBLANK of a quantized
     * float, BLANK of an integer one) become NaN wherever the class can
     * hold it: in every mode, since a quantized float's stored integers
     * are an encoding, not its values. */
    if (info->compressed && (plan->datatype == TFLOAT || plan->datatype == TDOUBLE))
        plan->blank_as_nan = 1;
    return 1;
}

int tembra_rounds_scaled_values(const tembra_info *info)
{
    return info->bitpix > 0 && info->bitpix != LONGLONG_IMG &&
           (info->bscale != floor(info->bscale) || info->bzero != floor(info->bzero));
}
