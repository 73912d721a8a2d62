/*
 * Pixel coordinates: the check of a first and a last pixel against an
 * image, the last pixel of the box a data array covers, and checked
 * coordinates as CFITSIO's pixel vectors.
 */
#include "tembra_readers.h"

/* Coordinates may come in any real, full numeric class. */
static int tembra_is_coordinate(const tembra_array &coordinate)
{
    return tembra_type_of_data(coordinate.data_class) && !coordinate.complex && !coordinate.sparse;
}

/* The rows of an array, and its columns: every dimension after the first. */
static size_t tembra_rows(const tembra_array &array)
{
    return array.dims.empty() ? 0 : array.dims[0];
}

static size_t tembra_columns(const tembra_array &array)
{
    size_t columns = 1;
    for (size_t k = 1; k < array.dims.size(); k++)
        columns *= array.dims[k];
    return columns;
}

void tembra_check_coordinate(const tembra_array &first, const tembra_array &last, const tembra_info *info,
                             tembra_failure *failure)
{
    if (*failure)
        return;
    if (!tembra_is_coordinate(first) || !tembra_is_coordinate(last)) {
        tembra_fail(failure, TEMBRA_SITE_COORDINATE_CLASS);
        return;
    }

    const size_t naxis = (size_t)info->naxis;
    const struct {
        bool fails;
        tembra_site_id site;
    } shape_checks[] = {
        {first.dims.size() > 2, TEMBRA_SITE_FIRST_DIMENSIONS},
        {last.dims.size() > 2, TEMBRA_SITE_LAST_DIMENSIONS},
        {tembra_rows(first) != 1, TEMBRA_SITE_FIRST_ROWS},
        {tembra_rows(last) != 1, TEMBRA_SITE_LAST_ROWS},
        {tembra_columns(first) < naxis, TEMBRA_SITE_FIRST_TOO_SHORT},
        {tembra_columns(first) > naxis, TEMBRA_SITE_FIRST_TOO_LONG},
        {tembra_columns(last) < naxis, TEMBRA_SITE_LAST_TOO_SHORT},
        {tembra_columns(last) > naxis, TEMBRA_SITE_LAST_TOO_LONG},
    };
    for (const auto &check : shape_checks) {
        if (check.fails) {
            tembra_fail(failure, check.site, info->naxis);
            return;
        }
    }

    /* The negated comparisons also refuse NaN. */
    for (size_t k = 0; k < naxis; k++) {
        double f = tembra_element_value(first, k);
        double l = tembra_element_value(last, k);
        double length = (double)info->naxes[k];
        int index = (int)k + 1;
        if (!(f >= 1 && f <= length)) {
            tembra_fail(failure, TEMBRA_SITE_FIRST_RANGE, index, tembra_saturate_int32(f));
            return;
        }
        if (!(l >= 1 && l <= length)) {
            tembra_fail(failure, TEMBRA_SITE_LAST_RANGE, index, tembra_saturate_int32(l));
            return;
        }
        if (f > l) {
            tembra_fail(failure, TEMBRA_SITE_BOX_ORDER, index, index);
            return;
        }
    }
}

std::vector<double> tembra_box_last_pixels(const tembra_array &first, const tembra_array &data,
                                           const tembra_info *info, tembra_failure *failure)
{
    if (*failure)
        return std::vector<double>();
    const size_t naxis = (size_t)info->naxis;
    std::vector<double> last(naxis, 0.0);
    /* A first pixel too short or of the wrong class is refused by the
     * coordinate check that follows; only the values it has are read. */
    size_t available = tembra_is_coordinate(first) ? first.count() : 0;
    size_t ndims = data.dims.size();
    for (size_t k = 0; k < naxis && k < available; k++) {
        double f = tembra_element_value(first, k);
        last[k] = k < ndims ? (double)data.dims[k] + f - 1 : f;
    }
    return last;
}

std::vector<long> tembra_pixel_vector(const tembra_array &coordinate, int naxis)
{
    std::vector<long> vector(naxis > 0 ? (size_t)naxis : 0);
    for (size_t k = 0; k < vector.size(); k++)
        vector[k] = (long)tembra_element_value(coordinate, k);
    return vector;
}
