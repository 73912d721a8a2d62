/*
 * Tables through the MEX interface: the texts of a columns argument, the
 * struct of the columns read and of their null masks, the struct array
 * of a table's columns, and the struct of columns a table is written from.
 */
#include "tembra.h"

#include <string.h>

// Carries table data between host arrays and the core's values, both ways. Inward, texts reads a
// char row or a cell of them, and table turns a 1x1 struct into columns, going down into nested
// cells. Outward, return_table copies the columns read into a struct, with a second one of null
// masks on request, and return_columns describes the columns or prints their listing. Structs are
// made with their names first and then filled by number, so names and numbers must stay in step.
bool tembra_mex_call::texts(int position, std::vector<std::string> *texts) const
{
    const mxArray *argument = prhs_[position];
    // Texts are added as they are checked, so a refusal partway through a cell array leaves the
    // earlier ones in place. The vector counts only when the result is true.
    texts->clear();
    if (mxIsChar(argument)) {
        // A lone char input needs exactly one row, so a 0x0 text is refused here while a 1x0 one
        // passes.
        if (mxGetNumberOfDimensions(argument) != 2 || mxGetM(argument) != 1)
            return false;
        texts->push_back(tembra_get_text(argument));
        return true;
    }
    if (!mxIsCell(argument))
        return false;
    const size_t count = mxGetNumberOfElements(argument);
    for (size_t k = 0; k < count; k++) {
        const mxArray *cell = mxGetCell(argument, (mwIndex)k);
        // A cell never set comes back as NULL and is refused. The shape is checked only for texts
        // that have characters, so a 0x0 text passes as a cell though not on its own.
        if (!cell || !mxIsChar(cell) ||
            (mxGetNumberOfElements(cell) > 0 && (mxGetNumberOfDimensions(cell) != 2 || mxGetM(cell) != 1)))
            return false;
        texts->push_back(tembra_get_text(cell));
    }
    return true;
}

/* A host array of what the core made. */
static mxArray *tembra_mex_made(const tembra_made_array &made)
{
    std::vector<mwSize> dims(made.dims.begin(), made.dims.end());
    const mwSize ndims = (mwSize)dims.size();
    const size_t count = made.count();
    mxArray *array;
    switch (made.kind) {
    case TEMBRA_MADE_CELL:
        // A cell takes only the first two dimensions, so dims must hold at least two. Its contents
        // are made by this same function, which lets cells nest.
        array = mxCreateCellMatrix(dims[0], dims[1]);
        for (size_t k = 0; k < made.cells.size(); k++)
            mxSetCell(array, (mwIndex)k, tembra_mex_made(made.cells[k]));
        return array;
    case TEMBRA_MADE_LOGICAL:
        array = mxCreateLogicalArray(ndims, dims.data());
        // Copies one byte an element, which relies on mxLogical being a byte wide. An empty array
        // skips the copy, as either side may then have no storage.
        if (count)
            memcpy(mxGetData(array), made.bytes.data(), count);
        return array;
    case TEMBRA_MADE_CHAR: {
        array = mxCreateCharArray(ndims, dims.data());
        mxChar *chars = mxGetChars(array);
        // Converted one by one because mxChar may be wider than a byte; a plain copy would then
        // pack several characters into one.
        for (size_t k = 0; k < count; k++)
            chars[k] = (mxChar)made.bytes[k];
        return array;
    }
    case TEMBRA_MADE_COMPLEX: {
        array = mxCreateNumericArray(ndims, dims.data(), tembra_mex_host_class(made.class_id), mxCOMPLEX);
        // The bytes hold all the real parts and then all the imaginary ones: three double elements
        // take 48 bytes, 24 for each half.
        const size_t half = made.bytes.size() / 2;
        if (count) {
            memcpy(mxGetData(array), made.bytes.data(), half);
            memcpy(mxGetImagData(array), made.bytes.data() + half, half);
        }
        return array;
    }
    default:
        array = mxCreateNumericArray(ndims, dims.data(), tembra_mex_host_class(made.class_id), mxREAL);
        // Copies the size of the core's bytes, not of the host array, so the two must agree: count
        // times the element size of class_id.
        if (count)
            memcpy(mxGetData(array), made.bytes.data(), made.bytes.size());
        return array;
    }
}

// The storage argument stays unnamed because the values are copied out of the columns themselves.
void tembra_mex_call::return_table(const std::vector<tembra_table_column> &columns, const column_storage &)
{
    std::vector<const char *> names;
    std::vector<const char *> nullable;
    for (const tembra_table_column &column : columns) {
        names.push_back(column.name.c_str());
        if (column.nullable)
            nullable.push_back(column.name.c_str());
    }
    plhs_[0] = mxCreateStructMatrix(1, 1, (int)names.size(), names.data());
    for (size_t k = 0; k < columns.size(); k++)
        mxSetFieldByNumber(plhs_[0], 0, (int)k, tembra_mex_made(columns[k].values));
    if (outputs() < 2)
        return;
    plhs_[1] = mxCreateStructMatrix(1, 1, (int)nullable.size(), nullable.data());
    // Counts the nullable columns only, in the order their names were gathered: if the second of
    // three columns cannot hold nulls, the masks of the first and third go to fields 0 and 1.
    int field = 0;
    for (const tembra_table_column &column : columns) {
        if (column.nullable)
            mxSetFieldByNumber(plhs_[1], 0, field++, tembra_mex_made(column.nulls));
    }
}

/* TNULL as the header gives it: an int64 in a binary table, a text in an
 * ASCII table, [] where there is none. */
static mxArray *tembra_mex_tnull(const tembra_column_info &column)
{
    if (!column.has_tnull)
        return tembra_mex_double_row({});
    if (column.ascii)
        return mxCreateString(column.tnull_text.c_str());
    const mwSize scalar[2] = {1, 1};
    mxArray *value = mxCreateNumericArray(2, scalar, mxINT64_CLASS, mxREAL);
    // The copy takes its length from the core's tnull, which must be as wide as the single int64
    // element it fills.
    memcpy(mxGetData(value), &column.tnull, sizeof column.tnull);
    return value;
}

void tembra_mex_call::return_columns(const std::vector<tembra_column_info> &columns)
{
    // With no output asked for, the listing is printed and plhs_ is left unset.
    if (outputs() < 1) {
        // The line goes in as an argument and not as the format, so a percent sign in a column
        // name or unit prints as it is.
        for (const std::string &line : tembra_column_lines(columns))
            mexPrintf("%s", line.c_str());
        return;
    }
    const char *names[] = {"number", "name", "tform", "class", "raw", "repeat", "dimensions",
                           "unit", "tnull", "tscal", "tzero", "variable"};
    // The 12 must equal the length of names, and the numbers 0 to 11 below follow its order. A new
    // column property needs a change in all three places.
    plhs_[0] = mxCreateStructMatrix(1, (mwSize)columns.size(), 12, names);
    for (size_t k = 0; k < columns.size(); k++) {
        const tembra_column_info &column = columns[k];
        const mwIndex i = (mwIndex)k;
        mxSetFieldByNumber(plhs_[0], i, 0, mxCreateDoubleScalar(column.number));
        mxSetFieldByNumber(plhs_[0], i, 1, mxCreateString(column.name.c_str()));
        mxSetFieldByNumber(plhs_[0], i, 2, mxCreateString(column.tform.c_str()));
        mxSetFieldByNumber(plhs_[0], i, 3, mxCreateString(column.physical_class.c_str()));
        mxSetFieldByNumber(plhs_[0], i, 4, mxCreateString(column.raw_class.c_str()));
        mxSetFieldByNumber(plhs_[0], i, 5, mxCreateDoubleScalar(column.repeat));
        mxSetFieldByNumber(plhs_[0], i, 6, tembra_mex_double_row(column.dimensions));
        mxSetFieldByNumber(plhs_[0], i, 7, mxCreateString(column.unit.c_str()));
        mxSetFieldByNumber(plhs_[0], i, 8, tembra_mex_tnull(column));
        mxSetFieldByNumber(plhs_[0], i, 9, mxCreateDoubleScalar(column.tscal));
        mxSetFieldByNumber(plhs_[0], i, 10, mxCreateDoubleScalar(column.tzero));
        mxSetFieldByNumber(plhs_[0], i, 11, mxCreateLogicalScalar(column.variable));
    }
}

/* A field never set, or an empty cell: an empty double. */
static tembra_column_value tembra_mex_empty_column(const char *name)
{
    tembra_column_value empty;
    empty.name = name;
    empty.value.data_class = TEMBRA_DATA_DOUBLE;
    empty.value.dims = {0, 0};
    return empty;
}

/* A field of a table written, or a cell of one: a cell array's cells too. */
static tembra_column_value tembra_mex_column(const char *name, const mxArray *value)
{
    tembra_column_value column;
    column.name = name;
    column.value = tembra_mex_array(value);
    if (mxIsChar(value))
        column.text = tembra_get_text(value);
    // Every cell becomes a column value under the outer name, nested cells included. A cell never
    // set becomes an empty one rather than being skipped, so cells keeps the count and order of
    // the host's elements.
    if (mxIsCell(value)) {
        column.cell = true;
        const size_t count = mxGetNumberOfElements(value);
        for (size_t k = 0; k < count; k++) {
            const mxArray *cell = mxGetCell(value, (mwIndex)k);
            column.cells.push_back(cell ? tembra_mex_column(name, cell) : tembra_mex_empty_column(name));
        }
    }
    return column;
}

tembra_table_values tembra_mex_call::table(int position) const
{
    const mxArray *table = prhs_[position];
    // Checked before anything is read, since the loop below looks at element 0 only: a struct
    // array of no elements or of two is refused.
    if (mxGetClassID(table) != mxSTRUCT_CLASS || mxGetNumberOfElements(table) != 1)
        refuse(TEMBRA_TABLE_REFUSAL);
    tembra_table_values columns;
    const int count = mxGetNumberOfFields(table);
    for (int k = 0; k < count; k++) {
        const char *name = mxGetFieldNameByNumber(table, k);
        // Columns come in the struct's field order. A field never set gives NULL here and still
        // becomes a column, an empty 0x0 double.
        const mxArray *value = mxGetField(table, 0, name);
        columns.push_back(value ? tembra_mex_column(name, value) : tembra_mex_empty_column(name));
    }
    return columns;
}
