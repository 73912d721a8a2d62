/*
 * Octave-native bridge: the arguments of a call as the core's texts,
 * borrowed arrays, header fields and mode, and the storage that reads
 * fill.
 */
#include "tembra_oct.h"

#include <octave/oct-map.h>

#include <limits>
#include <new>

/* ---- Borrowed arrays ------------------------------------------------------ */

/* The storage of a typed array, kept alive with the call's values. */
template <typename A>
static const void *tembra_oct_keep(const A &typed, tembra_oct_kept &kept)
{
    std::shared_ptr<const A> held = std::make_shared<const A>(typed);
    kept.push_back(held);
    return held->data();
}

static tembra_data_class tembra_oct_class(const octave_value &value)
{
    if (value.is_double_type())
        return TEMBRA_DATA_DOUBLE;
    if (value.is_single_type())
        return TEMBRA_DATA_SINGLE;
    if (value.is_int8_type())
        return TEMBRA_DATA_INT8;
    if (value.is_uint8_type())
        return TEMBRA_DATA_UINT8;
    if (value.is_int16_type())
        return TEMBRA_DATA_INT16;
    if (value.is_uint16_type())
        return TEMBRA_DATA_UINT16;
    if (value.is_int32_type())
        return TEMBRA_DATA_INT32;
    if (value.is_uint32_type())
        return TEMBRA_DATA_UINT32;
    if (value.is_int64_type())
        return TEMBRA_DATA_INT64;
    if (value.is_uint64_type())
        return TEMBRA_DATA_UINT64;
    if (value.islogical())
        return TEMBRA_DATA_LOGICAL;
    if (value.is_char_matrix() || value.is_string())
        return TEMBRA_DATA_CHAR;
    return TEMBRA_DATA_OTHER;
}

/* The real parts of a full array, and of a complex scalar its imaginary
 * part. Full real arrays share the value's storage. */
static void tembra_oct_storage_of(const octave_value &value, tembra_array *array, tembra_oct_kept &kept)
{
    if (array->complex) {
        if (array->data_class == TEMBRA_DATA_SINGLE) {
            const FloatComplexNDArray parts = value.float_complex_array_value();
            array->data = tembra_oct_keep(FloatNDArray(real(parts)), kept);
            if (parts.numel() == 1)
                array->imaginary = tembra_oct_keep(FloatNDArray(imag(parts)), kept);
        } else {
            const ComplexNDArray parts = value.complex_array_value();
            array->data = tembra_oct_keep(NDArray(real(parts)), kept);
            if (parts.numel() == 1)
                array->imaginary = tembra_oct_keep(NDArray(imag(parts)), kept);
        }
        return;
    }
    switch (array->data_class) {
    case TEMBRA_DATA_DOUBLE: array->data = tembra_oct_keep(value.array_value(), kept); break;
    case TEMBRA_DATA_SINGLE: array->data = tembra_oct_keep(value.float_array_value(), kept); break;
    case TEMBRA_DATA_INT8: array->data = tembra_oct_keep(value.int8_array_value(), kept); break;
    case TEMBRA_DATA_UINT8: array->data = tembra_oct_keep(value.uint8_array_value(), kept); break;
    case TEMBRA_DATA_INT16: array->data = tembra_oct_keep(value.int16_array_value(), kept); break;
    case TEMBRA_DATA_UINT16: array->data = tembra_oct_keep(value.uint16_array_value(), kept); break;
    case TEMBRA_DATA_INT32: array->data = tembra_oct_keep(value.int32_array_value(), kept); break;
    case TEMBRA_DATA_UINT32: array->data = tembra_oct_keep(value.uint32_array_value(), kept); break;
    case TEMBRA_DATA_INT64: array->data = tembra_oct_keep(value.int64_array_value(), kept); break;
    case TEMBRA_DATA_UINT64: array->data = tembra_oct_keep(value.uint64_array_value(), kept); break;
    case TEMBRA_DATA_LOGICAL: array->data = tembra_oct_keep(value.bool_array_value(), kept); break;
    default: break;
    }
}

tembra_array tembra_oct_array(const octave_value &value, tembra_oct_kept &kept)
{
    tembra_array array;
    array.data_class = tembra_oct_class(value);
    const dim_vector dims = value.dims();
    for (int k = 0; k < dims.ndims(); k++)
        array.dims.push_back((size_t)dims(k));
    if (array.data_class == TEMBRA_DATA_OTHER || array.data_class == TEMBRA_DATA_CHAR)
        return array;
    array.complex = value.iscomplex();
    array.sparse = value.issparse();
    /* The core refuses sparse arrays but may read a scalar's value, which
     * is read from its full form; a larger one lends no storage. */
    if (!array.sparse)
        tembra_oct_storage_of(value, &array, kept);
    else if (array.count() == 1)
        tembra_oct_storage_of(value.full_value(), &array, kept);
    return array;
}

/* ---- Header fields --------------------------------------------------------- */

/* The characters of a char array, column by column. */
static std::string tembra_oct_text_of(const octave_value &value)
{
    const charNDArray chars = value.char_array_value();
    return std::string(chars.data(), (size_t)chars.numel());
}

/* The texts of a cell array whose every cell is a char row or empty. */
static void tembra_oct_cell_texts(const Cell &cells, tembra_field_value *field)
{
    std::vector<std::string> texts;
    for (octave_idx_type k = 0; k < cells.numel(); k++) {
        const octave_value &cell = cells(k);
        if (!cell.is_char_matrix() && !cell.is_string())
            return;
        if (!cell.isempty() && (cell.ndims() != 2 || cell.rows() != 1))
            return;
        texts.push_back(tembra_oct_text_of(cell));
    }
    field->cell_of_texts = true;
    field->cells = std::move(texts);
}

tembra_fields tembra_oct_call::fields(const octave_value *header)
{
    if (!header)
        return tembra_fields();
    const octave_map map = header->map_value();
    const string_vector names = map.keys();
    tembra_fields fields((size_t)names.numel());
    for (octave_idx_type i = 0; i < names.numel(); i++) {
        tembra_field_value &field = fields[(size_t)i];
        field.name = names(i);
        if (map.numel() == 0)
            continue;
        const octave_value value = map.contents(names(i))(0);
        if (value.is_undefined())
            continue;
        field.assigned = true;
        field.value = tembra_oct_array(value, m_kept);
        if (field.value.data_class == TEMBRA_DATA_CHAR)
            field.text = tembra_oct_text_of(value);
        if (value.iscell())
            tembra_oct_cell_texts(value.cell_value(), &field);
    }
    return fields;
}

const octave_value *tembra_oct_call::header_arg(int position) const
{
    if (!m_args(position).isstruct())
        refuse("The header must be a 1x1 struct array.");
    return &m_args(position);
}

bool tembra_oct_call::is_struct(int position) const
{
    return m_args(position).isstruct();
}

const octave_value *tembra_oct_call::comments_arg(int position) const
{
    const octave_value &comments = m_args(position);
    if (!comments.isstruct() || comments.numel() != 1)
        refuse(TEMBRA_COMMENTS_REFUSAL);
    return &comments;
}

tembra_array tembra_oct_call::array(int position)
{
    return tembra_oct_array(m_args(position), m_kept);
}

/* ---- Texts and the mode ---------------------------------------------------- */

/* The characters of a char array, column by column, into *text. False when
 * the text holds a NUL character, which would cut the name CFITSIO sees. */
static bool tembra_oct_copy_string(const octave_value &argument, std::string *text)
{
    *text = tembra_oct_text_of(argument);
    return text->find('\0') == std::string::npos;
}

bool tembra_oct_call::is_text(int position) const
{
    return m_args(position).is_string();
}

const char *tembra_oct_call::text_row(int position)
{
    std::shared_ptr<std::string> text = std::make_shared<std::string>();
    if (m_args(position).rows() != 1 || !tembra_oct_copy_string(m_args(position), text.get()))
        return NULL;
    m_kept.push_back(text);
    return text->c_str();
}

const char *tembra_oct_call::filename(int position)
{
    if (!is_text(position))
        refuse("Input must be a string (filename).");
    const char *filename = text_row(position);
    if (!filename)
        refuse("Input must be a row vector string (filename).");
    return filename;
}

tembra_mode tembra_oct_call::mode(const tembra_mode_form &form)
{
    tembra_mode mode = TEMBRA_MODE_DEFAULT;
    const int count = m_args.length();
    const int at = form.comments_position;
    const int comments = at >= 0 && at < count && m_args(at).isstruct();
    if (count < 1 || !tembra_mode_given(form, count, m_args(count - 1).is_string(), comments))
        return mode;
    bool known;
    {
        const octave_value &argument = m_args(count - 1);
        tembra_oct_kept kept;
        std::string text;
        const bool whole = argument.is_string() && tembra_oct_copy_string(argument, &text);
        known = tembra_argument_mode(tembra_oct_array(argument, kept), whole ? text.c_str() : NULL, &mode);
    }
    if (!known)
        refuse(TEMBRA_MODE_REFUSAL);
    m_args = m_args.slice(0, count - 1);
    return mode;
}

/* ---- Storage of reads ------------------------------------------------------ */

/* The allocator that Array<T> frees its storage with. */
template <typename T, typename A>
A tembra_oct_allocator_of(const Array<T, A> *);
template <typename T>
using tembra_oct_allocator = decltype(tembra_oct_allocator_of(static_cast<const Array<T> *>(nullptr)));

/* Storage of `count` elements handed to an Array<T>, which frees it; the
 * elements are left unconstructed for the core to fill. */
template <typename T>
static void *tembra_oct_adopt(const dim_vector &dims, size_t count, std::function<octave_value()> *result)
{
    tembra_oct_allocator<T> allocator;
    T *data = std::allocator_traits<tembra_oct_allocator<T>>::allocate(allocator, count);
    Array<T> array(data, dims, allocator);
    *result = [array]() { return octave_value(array); };
    return data;
}

void *tembra_oct_column_storage::allocate(const tembra_made_array &array)
{
    tembra_oct_storage numeric;
    std::function<octave_value()> result;
    void *data = NULL;
    const size_t count = array.count();
    try {
        if (array.kind == TEMBRA_MADE_NUMERIC) {
            data = numeric.allocate(array.class_id, array.dims, count);
            /* The read fills it before the value is made. */
            result = [numeric]() mutable { return numeric.result(tembra_failure()); };
        } else if (array.kind == TEMBRA_MADE_CHAR || array.kind == TEMBRA_MADE_LOGICAL) {
            dim_vector dims;
            dims.resize((int)array.dims.size());
            for (size_t k = 0; k < array.dims.size(); k++)
                dims((int)k) = (octave_idx_type)array.dims[k];
            if (array.kind == TEMBRA_MADE_CHAR)
                data = tembra_oct_adopt<char>(dims, count, &result);
            else
                data = tembra_oct_adopt<bool>(dims, count, &result);
        }
        if (data)
            m_made.emplace_back(&array, result);
    } catch (const std::bad_alloc &) {
        return NULL;
    }
    return data;
}

void *tembra_oct_storage::allocate(tembra_data_class class_id, const std::vector<size_t> &extents, size_t count)
{
    dim_vector dims;
    dims.resize((int)extents.size());
    for (size_t k = 0; k < extents.size(); k++)
        dims((int)k) = (octave_idx_type)extents[k];
    /* Nothing may escape into the core. */
    try {
        switch (class_id) {
        case TEMBRA_DATA_UINT8: return tembra_oct_adopt<octave_uint8>(dims, count, &m_result);
        case TEMBRA_DATA_INT8: return tembra_oct_adopt<octave_int8>(dims, count, &m_result);
        case TEMBRA_DATA_INT16: return tembra_oct_adopt<octave_int16>(dims, count, &m_result);
        case TEMBRA_DATA_UINT16: return tembra_oct_adopt<octave_uint16>(dims, count, &m_result);
        case TEMBRA_DATA_INT32: return tembra_oct_adopt<octave_int32>(dims, count, &m_result);
        case TEMBRA_DATA_UINT32: return tembra_oct_adopt<octave_uint32>(dims, count, &m_result);
        case TEMBRA_DATA_INT64: return tembra_oct_adopt<octave_int64>(dims, count, &m_result);
        case TEMBRA_DATA_UINT64: return tembra_oct_adopt<octave_uint64>(dims, count, &m_result);
        case TEMBRA_DATA_SINGLE: return tembra_oct_adopt<float>(dims, count, &m_result);
        default: return tembra_oct_adopt<double>(dims, count, &m_result);
        }
    } catch (const std::bad_alloc &) {
        return NULL;
    }
}

size_t tembra_oct_storage::max_count() const
{
    return (size_t)std::numeric_limits<octave_idx_type>::max();
}

octave_value tembra_oct_storage::result(const tembra_failure &failure)
{
    octave_value value;
    if (m_result && !failure)
        value = m_result();
    m_result = nullptr;
    return value;
}

void tembra_oct_call::return_read(storage &read, const tembra_failure &failure)
{
    m_results = ovl(read.result(failure));
}
