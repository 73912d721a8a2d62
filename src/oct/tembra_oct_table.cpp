/*
 * Octave-native bridge: tables. The texts of a columns argument, the
 * struct of the columns read and of their null masks, the struct array
 * of a table's columns, with the values the MEX modules give, and the
 * struct of columns a table is written from.
 */
#include "tembra_oct.h"

#include <octave/oct-map.h>

#include <string.h>

// Clears the list first, then gives one text for a char row or one per cell of a cell array, the
// cells taken column by column. On false the list may already hold the texts before the refused
// cell, so a caller has to drop it: {'A', 5} leaves "A" behind.
bool tembra_oct_call::texts(int position, std::vector<std::string> *texts) const
{
    const octave_value &argument = m_args(position);
    texts->clear();
    if (argument.is_string()) {
        // The row count is tested even for an empty text, so a bare '' (0x0) is refused here,
        // while a 1x0 char array passes and gives an empty text.
        if (argument.ndims() != 2 || argument.rows() != 1)
            return false;
        texts->push_back(argument.string_value());
        return true;
    }
    if (!argument.iscell())
        return false;
    const Cell cells = argument.cell_value();
    for (octave_idx_type k = 0; k < cells.numel(); k++) {
        const octave_value &cell = cells(k);
        // An empty cell counts as an empty text whatever its shape, so a 0x0 '' is accepted inside
        // a cell array. A cell with characters has to be a single row, as several rows would be
        // read column by column.
        if (!cell.is_string() || (cell.numel() > 0 && (cell.ndims() != 2 || cell.rows() != 1)))
            return false;
        const charNDArray chars = cell.char_array_value();
        // The length is passed along, so a NUL character stays in the text instead of ending it.
        texts->push_back(std::string(chars.data(), (size_t)chars.numel()));
    }
    return true;
}

static dim_vector tembra_oct_dims(const std::vector<size_t> &dims)
{
    dim_vector result;
    // A dim_vector starts as 0x0 and has at least two extents, so it is resized before the loop
    // writes to it. {2, 3, 4} becomes 2x3x4.
    result.resize((int)dims.size());
    for (size_t k = 0; k < dims.size(); k++)
        result((int)k) = (octave_idx_type)dims[k];
    return result;
}

/* An array of type A holding the bytes of its elements. */
template <typename A>
static octave_value tembra_oct_filled(const tembra_made_array &made)
{
    A array(tembra_oct_dims(made.dims));
    // The byte count has to equal the element count times the element size of A, as nothing here
    // compares them. Empty arrays are left out because data() of an empty vector may be null,
    // which memcpy must not be given.
    if (!made.bytes.empty())
        memcpy(array.fortran_vec(), made.bytes.data(), made.bytes.size());
    return octave_value(array);
}

/* A complex array of type A, of parts of type P. */
template <typename A, typename P>
static octave_value tembra_oct_complex(const tembra_made_array &made)
{
    A array(tembra_oct_dims(made.dims));
    const size_t count = made.count();
    // The bytes hold all real parts and then all imaginary parts, while Octave stores them in
    // pairs, so a plain copy would mix them. With a count of 2, r0 r1 i0 i1 becomes (r0, i0) and
    // (r1, i1).
    const P *real = (const P *)made.bytes.data();
    const P *imaginary = real + count;
    auto *elements = array.fortran_vec();
    for (size_t k = 0; k < count; k++)
        elements[k] = typename A::element_type(real[k], imaginary[k]);
    return octave_value(array);
}

// Finds the storage by the address that allocate was given, not by content, so the core's array
// must not be copied or moved between the read and this call. An unknown address gives an
// undefined value. A numeric result lets its storage go when it is made, so a second request for
// the same numeric array gives an undefined value too.
octave_value tembra_oct_column_storage::value_of(const tembra_made_array &array) const
{
    for (const auto &made : m_made) {
        if (made.first == &array)
            return made.second();
    }
    return octave_value();
}

/* An Octave value of what the core made. */
static octave_value tembra_oct_made(const tembra_made_array &made, const tembra_oct_column_storage &storage)
{
    // These elements lie in the storage that allocate handed out, not in made.bytes, so this test
    // has to come before the branches that copy bytes.
    if (made.in_host)
        return storage.value_of(made);
    switch (made.kind) {
    case TEMBRA_MADE_CELL: {
        Cell cells(tembra_oct_dims(made.dims));
        // The nested arrays are passed by reference, which keeps the addresses that value_of
        // compares.
        for (size_t k = 0; k < made.cells.size(); k++)
            cells((octave_idx_type)k) = tembra_oct_made(made.cells[k], storage);
        return octave_value(cells);
    }
    case TEMBRA_MADE_LOGICAL: return tembra_oct_filled<boolNDArray>(made);
    case TEMBRA_MADE_CHAR: {
        charNDArray chars(tembra_oct_dims(made.dims));
        if (!made.bytes.empty())
            memcpy(chars.fortran_vec(), made.bytes.data(), made.bytes.size());
        return octave_value(chars, '\'');
    }
    case TEMBRA_MADE_COMPLEX:
        // Only single has a branch of its own; under any other class the parts are read as
        // doubles.
        if (made.class_id == TEMBRA_DATA_SINGLE)
            return tembra_oct_complex<FloatComplexNDArray, float>(made);
        return tembra_oct_complex<ComplexNDArray, double>(made);
    default: break;
    }
    switch (made.class_id) {
    case TEMBRA_DATA_UINT8: return tembra_oct_filled<uint8NDArray>(made);
    case TEMBRA_DATA_INT8: return tembra_oct_filled<int8NDArray>(made);
    case TEMBRA_DATA_INT16: return tembra_oct_filled<int16NDArray>(made);
    case TEMBRA_DATA_UINT16: return tembra_oct_filled<uint16NDArray>(made);
    case TEMBRA_DATA_INT32: return tembra_oct_filled<int32NDArray>(made);
    case TEMBRA_DATA_UINT32: return tembra_oct_filled<uint32NDArray>(made);
    case TEMBRA_DATA_INT64: return tembra_oct_filled<int64NDArray>(made);
    case TEMBRA_DATA_UINT64: return tembra_oct_filled<uint64NDArray>(made);
    case TEMBRA_DATA_SINGLE: return tembra_oct_filled<FloatNDArray>(made);
    // Doubles end here, together with any class not listed above, whose bytes are then read as
    // doubles.
    default: return tembra_oct_filled<NDArray>(made);
    }
}

// The second struct is built only when a second output is asked for, and it has fields for the
// nullable columns alone: three columns of which one is nullable give structs of three fields and
// of one. Of two columns with the same name, the later replaces the earlier.
void tembra_oct_call::return_table(const std::vector<tembra_table_column> &columns,
                                   const column_storage &storage)
{
    octave_scalar_map values;
    octave_scalar_map nulls;
    for (const tembra_table_column &column : columns) {
        values.setfield(column.name, tembra_oct_made(column.values, storage));
        if (column.nullable && outputs() > 1)
            nulls.setfield(column.name, tembra_oct_made(column.nulls, storage));
    }
    m_results = outputs() > 1 ? ovl(values, nulls) : ovl(values);
}

static octave_value tembra_oct_string(const std::string &text)
{
    return octave_value(text, '\'');
}

/* TNULL as the header gives it: an int64 in a binary table, a text in an
 * ASCII table, [] where there is none. */
static octave_value tembra_oct_tnull(const tembra_column_info &column)
{
    if (!column.has_tnull)
        return tembra_oct_double_row({});
    if (column.ascii)
        return tembra_oct_string(column.tnull_text);
    // An int64 keeps the number exact, where a double would round integers beyond 2^53.
    return octave_value(octave_int64(column.tnull));
}

void tembra_oct_call::return_columns(const std::vector<tembra_column_info> &columns)
{
    // With no output asked for, the description is printed and m_results is left as it was.
    if (outputs() < 1) {
        for (const std::string &line : tembra_column_lines(columns))
            octave_stdout << line;
        return;
    }
    const dim_vector dims(1, (octave_idx_type)columns.size());
    // An octave_map takes only cells of its own dimensions, so the cells and the result share
    // dims. Without columns that is 1x0, and the result still has its fields.
    Cell number(dims), name(dims), tform(dims), class_name(dims), raw(dims), repeat(dims), dimensions(dims),
        unit(dims), tnull(dims), tscal(dims), tzero(dims), variable(dims);
    for (size_t k = 0; k < columns.size(); k++) {
        const tembra_column_info &column = columns[k];
        const octave_idx_type i = (octave_idx_type)k;
        number(i) = octave_value((double)column.number);
        name(i) = tembra_oct_string(column.name);
        tform(i) = tembra_oct_string(column.tform);
        class_name(i) = tembra_oct_string(column.physical_class);
        raw(i) = tembra_oct_string(column.raw_class);
        repeat(i) = octave_value(column.repeat);
        dimensions(i) = tembra_oct_double_row(column.dimensions);
        unit(i) = tembra_oct_string(column.unit);
        tnull(i) = tembra_oct_tnull(column);
        tscal(i) = octave_value(column.tscal);
        tzero(i) = octave_value(column.tzero);
        variable(i) = octave_value(column.variable);
    }
    octave_map result(dims);
    result.setfield("number", number);
    result.setfield("name", name);
    result.setfield("tform", tform);
    result.setfield("class", class_name);
    result.setfield("raw", raw);
    result.setfield("repeat", repeat);
    result.setfield("dimensions", dimensions);
    result.setfield("unit", unit);
    result.setfield("tnull", tnull);
    result.setfield("tscal", tscal);
    result.setfield("tzero", tzero);
    result.setfield("variable", variable);
    m_results = ovl(result);
}

/* The imaginary parts of a complex array, kept for the call. */
template <typename A>
static const void *tembra_oct_imaginary(const A &parts, tembra_oct_kept &kept)
{
    // imag() makes a new array, so the pointer returned is valid only while kept owns it. When
    // kept grows, the shared pointers move but the array does not.
    auto held = std::make_shared<const decltype(imag(parts))>(imag(parts));
    kept.push_back(held);
    return held->data();
}

/* A field of a table written, or a cell of one: a cell array's cells
 * too, and every imaginary part of a complex array. */
static tembra_column_value tembra_oct_column(const std::string &name, const octave_value &value,
                                             tembra_oct_kept &kept)
{
    tembra_column_value column;
    column.name = name;
    column.value = tembra_oct_array(value, kept);
    if (column.value.data_class == TEMBRA_DATA_CHAR) {
        /* Octave's characters are bytes: lent, not copied. */
        auto chars = std::make_shared<const charNDArray>(value.char_array_value());
        kept.push_back(chars);
        column.value.data = chars->data();
    }
    // tembra_oct_array lends the imaginary part of a single element only, so the whole array's is
    // taken here. Sparse arrays are passed over, as their full storage is not lent either, save
    // for a scalar.
    if (column.value.complex && !column.value.sparse) {
        if (column.value.data_class == TEMBRA_DATA_SINGLE)
            column.value.imaginary = tembra_oct_imaginary(value.float_complex_array_value(), kept);
        else
            column.value.imaginary = tembra_oct_imaginary(value.complex_array_value(), kept);
    }
    if (value.iscell()) {
        // The shape of the cell array stays in column.value. Its cells follow column by column
        // under the same name, and cell arrays within cells are unfolded the same way.
        column.cell = true;
        const Cell cells = value.cell_value();
        for (octave_idx_type k = 0; k < cells.numel(); k++)
            column.cells.push_back(tembra_oct_column(name, cells(k), kept));
    }
    return column;
}

tembra_table_values tembra_oct_call::table(int position)
{
    const octave_value &table = m_args(position);
    // A struct array is turned away like a value that is no struct, since each field has to hold
    // one whole column.
    if (!table.isstruct() || table.numel() != 1)
        refuse(TEMBRA_TABLE_REFUSAL);
    const octave_scalar_map map = table.scalar_map_value();
    const string_vector names = map.fieldnames();
    tembra_table_values columns;
    // The columns come in field order and point into storage that m_kept owns, so they must not be
    // used once this call object is gone.
    for (octave_idx_type k = 0; k < names.numel(); k++)
        columns.push_back(tembra_oct_column(names(k), map.contents(names(k)), m_kept));
    return columns;
}
