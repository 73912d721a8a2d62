/*
 * Headers through the MEX interface: the struct of a header's records.
 */
#include "tembra.h"

#include <algorithm>
#include <stdint.h>
#include <string.h>
#include <vector>

static mxArray *tembra_create_scalar(mxClassID class_id, mxComplexity complexity)
{
    const mwSize scalar[2] = {1, 1};
    return mxCreateNumericArray(2, scalar, class_id, complexity);
}

mxArray *tembra_adapt_frecord(const tembra_record *record)
{
    tembra_value typed;
    tembra_type_value(record->value, &typed);
    mxArray *array;
    switch (typed.kind) {
    case TEMBRA_VALUE_STRING:
    case TEMBRA_VALUE_TEXT:
        return mxCreateString(typed.text.c_str());
    case TEMBRA_VALUE_TRUE:
        return mxCreateLogicalScalar(true);
    case TEMBRA_VALUE_FALSE:
        return mxCreateLogicalScalar(false);
    case TEMBRA_VALUE_REAL:
        return mxCreateDoubleScalar(typed.real);
    case TEMBRA_VALUE_INT32:
        array = tembra_create_scalar(mxINT32_CLASS, mxREAL);
        *(int32_t *)mxGetData(array) = (int32_t)typed.integer;
        return array;
    case TEMBRA_VALUE_INT64:
        array = tembra_create_scalar(mxINT64_CLASS, mxREAL);
        *(int64_t *)mxGetData(array) = (int64_t)typed.integer;
        return array;
    case TEMBRA_VALUE_COMPLEX:
        array = tembra_create_scalar(mxDOUBLE_CLASS, mxCOMPLEX);
        *(double *)mxGetData(array) = typed.real;
        *(double *)mxGetImagData(array) = typed.imaginary;
        return array;
    default:
        return mxCreateDoubleScalar(0.0);
    }
}

mxArray *tembra_adapt_fheader(const tembra_header *header)
{
    /* A struct holds each name once. Where cards share a name, the field
     * takes the first card's value, as CFITSIO's keyword look-up finds it. */
    std::vector<int> order((size_t)header->count);
    for (int i = 0; i < header->count; i++)
        order[(size_t)i] = i;
    std::stable_sort(order.begin(), order.end(), [header](int a, int b) {
        return strcmp(header->records[a]->name, header->records[b]->name) < 0;
    });
    std::vector<bool> first_of_name((size_t)header->count, false);
    for (size_t i = 0; i < order.size(); i++) {
        if (i == 0 || strcmp(header->records[order[i - 1]]->name, header->records[order[i]]->name) != 0)
            first_of_name[(size_t)order[i]] = true;
    }

    std::vector<const char *> names;
    std::vector<const tembra_record *> kept;
    for (int i = 0; i < header->count; i++) {
        if (first_of_name[(size_t)i]) {
            names.push_back(header->records[i]->name);
            kept.push_back(header->records[i]);
        }
    }

    mxArray *result = mxCreateStructMatrix(1, 1, (int)names.size(), names.data());
    for (size_t i = 0; i < kept.size(); i++)
        mxSetFieldByNumber(result, 0, (int)i, tembra_adapt_frecord(kept[i]));
    return result;
}
