/*
 * Headers through the MEX interface: the struct of a header's records,
 * and the struct array of a file's HDUs.
 */
#include "tembra.h"

#include <stdint.h>
#include <string.h>
#include <vector>

// Turns header records, cards and HDU listings into host arrays: a struct of typed values, a
// parallel struct of comments, a char matrix and a struct array. A header struct takes two passes
// over the one list from tembra_read_fields, first for the field names and then for the values,
// which are set by number. Both passes must therefore pick the same fields in the same order.
// Arrays set into a struct or cell belong to it from then on, and the outermost array goes to the
// caller.
static mxArray *tembra_mex_create_scalar(mxClassID class_id, mxComplexity complexity)
{
    const mwSize scalar[2] = {1, 1};
    return mxCreateNumericArray(2, scalar, class_id, complexity);
}

// The value's text alone decides the class, through the kind tembra_type_value finds, so one
// keyword may come back as an int32 from one header and as a double from another.
static mxArray *tembra_mex_record_value(const tembra_parsed_card *record)
{
    tembra_value typed;
    tembra_type_value(record->value.c_str(), &typed);
    mxArray *array;
    switch (typed.kind) {
    case TEMBRA_VALUE_STRING:
    case TEMBRA_VALUE_TEXT:
        // Passed on as a C string, so a text that holds a NUL ends there.
        return mxCreateString(typed.text.c_str());
    case TEMBRA_VALUE_TRUE:
        return mxCreateLogicalScalar(true);
    case TEMBRA_VALUE_FALSE:
        return mxCreateLogicalScalar(false);
    case TEMBRA_VALUE_REAL:
        return mxCreateDoubleScalar(typed.real);
    case TEMBRA_VALUE_INT32:
        array = tembra_mex_create_scalar(mxINT32_CLASS, mxREAL);
        *(int32_t *)mxGetData(array) = (int32_t)typed.integer;
        return array;
    case TEMBRA_VALUE_INT64:
        array = tembra_mex_create_scalar(mxINT64_CLASS, mxREAL);
        *(int64_t *)mxGetData(array) = (int64_t)typed.integer;
        return array;
    case TEMBRA_VALUE_UINT64:
        array = tembra_mex_create_scalar(mxUINT64_CLASS, mxREAL);
        *(uint64_t *)mxGetData(array) = (uint64_t)typed.natural;
        return array;
    case TEMBRA_VALUE_COMPLEX:
        // The two parts lie in separate storage of one double each, hence the two pointers written
        // below.
        array = tembra_mex_create_scalar(mxDOUBLE_CLASS, mxCOMPLEX);
        *(double *)mxGetData(array) = typed.real;
        *(double *)mxGetImagData(array) = typed.imaginary;
        return array;
    default:
        return mxCreateDoubleScalar(0.0);
    }
}

/* A struct of one element with a field for each name; the header struct
 * only of the fields it holds. */
static mxArray *tembra_mex_create_struct(const std::vector<tembra_read_field> &fields, bool comments)
{
    std::vector<const char *> names;
    for (const tembra_read_field &field : fields) {
        // The caller numbers its values by this same test, so a change here must be matched in
        // tembra_mex_header_struct.
        if (comments || field.in_struct)
            names.push_back(field.record->name.c_str());
    }
    return mxCreateStructMatrix(1, 1, (int)names.size(), names.data());
}

mxArray *tembra_mex_header_struct(const tembra_header *header, mxArray **comments)
{
    std::vector<tembra_read_field> fields = tembra_read_fields(header);
    mxArray *result = tembra_mex_create_struct(fields, false);
    // Counts only the fields taken, not the position in the list: with in_struct true, false, true
    // the values go to fields 0 and 1.
    int number = 0;
    for (const tembra_read_field &field : fields) {
        if (field.in_struct)
            mxSetFieldByNumber(result, 0, number++, tembra_mex_record_value(field.record));
    }
    if (!comments)
        return result;
    *comments = tembra_mex_create_struct(fields, true);
    // Here the position in the list is also the field number, since the comments struct leaves no
    // field out.
    for (size_t i = 0; i < fields.size(); i++) {
        const tembra_read_field &field = fields[i];
        mxArray *comment;
        // A commentary name stands for several cards, so it gets an Nx1 cell with one text a card
        // instead of a single char row.
        if (field.commentary) {
            comment = mxCreateCellMatrix((mwSize)field.texts.size(), 1);
            for (size_t k = 0; k < field.texts.size(); k++)
                mxSetCell(comment, (mwIndex)k, mxCreateString(field.texts[k]));
        } else {
            comment = mxCreateString(field.record->comment.c_str());
        }
        mxSetFieldByNumber(*comments, 0, (int)i, comment);
    }
    return result;
}

mxArray *tembra_mex_card_matrix(const std::vector<std::string> &cards)
{
    // The pointers are borrowed from the strings in cards, which must stay unchanged until the
    // matrix is made.
    std::vector<const char *> rows;
    for (const std::string &card : cards)
        rows.push_back(card.c_str());
    return mxCreateCharMatrixFromStrings((mwSize)rows.size(), rows.data());
}

/* A 1xN double row of the values; 0x0 for none. */
mxArray *tembra_mex_double_row(const std::vector<double> &values)
{
    // The row count drops to 0 for an empty list, which would otherwise give 1x0; three values
    // give 1x3.
    const mwSize dims[2] = {values.empty() ? 0 : 1, (mwSize)values.size()};
    mxArray *row = mxCreateNumericArray(2, dims, mxDOUBLE_CLASS, mxREAL);
    double *data = (double *)mxGetData(row);
    for (size_t k = 0; k < values.size(); k++)
        data[k] = values[k];
    return row;
}

mxArray *tembra_mex_hdu_struct(const std::vector<tembra_hdu> &hdus)
{
    const char *names[] = {"index", "name", "version", "type", "size", "class", "physical"};
    // The 7 must equal the length of names, and the field numbers 0 to 6 below follow its order.
    // An empty listing gives a 1x0 struct array that still has its fields.
    mxArray *result = mxCreateStructMatrix(1, (mwSize)hdus.size(), 7, names);
    for (size_t k = 0; k < hdus.size(); k++) {
        const tembra_hdu &hdu = hdus[k];
        mxSetFieldByNumber(result, (mwIndex)k, 0, mxCreateDoubleScalar(hdu.index));
        mxSetFieldByNumber(result, (mwIndex)k, 1, mxCreateString(hdu.name.c_str()));
        mxSetFieldByNumber(result, (mwIndex)k, 2, mxCreateDoubleScalar(hdu.version));
        mxSetFieldByNumber(result, (mwIndex)k, 3, mxCreateString(hdu.type.c_str()));
        mxSetFieldByNumber(result, (mwIndex)k, 4, tembra_mex_double_row(hdu.size));
        mxSetFieldByNumber(result, (mwIndex)k, 5, mxCreateString(hdu.class_name.c_str()));
        mxSetFieldByNumber(result, (mwIndex)k, 6, mxCreateString(hdu.physical.c_str()));
    }
    return result;
}
