/*
 * Octave-native bridge: the arguments of a call as the core's texts,
 * borrowed arrays and header fields, and the storage that reads fill.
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
    // The copy of the array object shares its reference-counted storage. Holding it as const makes
    // data() pick the overload that does not detach a private copy first.
    std::shared_ptr<const A> held = std::make_shared<const A>(typed);
    // The pointer handed out stays valid for as long as this entry does. The vector may grow and
    // move its pointers, but the arrays they own stay where they are.
    kept.push_back(held);
    return held->data();
}

/* The storage of an array of the class A, kept alive with the call's values. */
template <typename A>
static const void *tembra_oct_keep_as(const octave_value &value, tembra_oct_kept &kept)
{
    return tembra_oct_keep(octave_value_extract<A>(value), kept);
}

/* The allocator that Array<T> frees its storage with. */
template <typename T, typename A>
A tembra_oct_allocator_of(const Array<T, A> *);
// Evaluated only inside decltype, so the function above needs no body. It lets the compiler deduce
// the allocator from the Array type instead of naming it here.
template <typename T>
using tembra_oct_allocator = decltype(tembra_oct_allocator_of(static_cast<const Array<T> *>(nullptr)));

/* Storage of `count` elements handed to an Array<T>, which frees it; the
 * elements are left unconstructed for the core to fill. */
template <typename T>
static void *tembra_oct_adopt(const dim_vector &dims, size_t count, std::function<octave_value()> *result)
{
    tembra_oct_allocator<T> allocator;
    // If this throws, *result has not been assigned yet. The count has to equal the product of
    // dims, because the Array built next takes the block over on those terms.
    T *data = std::allocator_traits<tembra_oct_allocator<T>>::allocate(allocator, count);
    Array<T> array(data, dims, allocator);
    *result = [array]() { return octave_value(array); };
    // The closure holds an Array sharing this block, so the pointer stays usable until the closure
    // is cleared.
    return data;
}

/* What each class of the core's is to Octave: the test of a value of the
 * class, its storage borrowed as the class's typed array, and storage for
 * a read of the class. */
struct tembra_oct_class_row {
    tembra_data_class data_class;
    bool (octave_value::*is)() const;
    const void *(*keep)(const octave_value &value, tembra_oct_kept &kept);
    void *(*adopt)(const dim_vector &dims, size_t count, std::function<octave_value()> *result);
};
static const tembra_oct_class_row tembra_oct_classes[] = {
    {TEMBRA_DATA_DOUBLE, &octave_value::is_double_type, tembra_oct_keep_as<NDArray>, tembra_oct_adopt<double>},
    {TEMBRA_DATA_SINGLE, &octave_value::is_single_type, tembra_oct_keep_as<FloatNDArray>, tembra_oct_adopt<float>},
    {TEMBRA_DATA_INT8, &octave_value::is_int8_type, tembra_oct_keep_as<int8NDArray>, tembra_oct_adopt<octave_int8>},
    {TEMBRA_DATA_UINT8, &octave_value::is_uint8_type, tembra_oct_keep_as<uint8NDArray>,
     tembra_oct_adopt<octave_uint8>},
    {TEMBRA_DATA_INT16, &octave_value::is_int16_type, tembra_oct_keep_as<int16NDArray>,
     tembra_oct_adopt<octave_int16>},
    {TEMBRA_DATA_UINT16, &octave_value::is_uint16_type, tembra_oct_keep_as<uint16NDArray>,
     tembra_oct_adopt<octave_uint16>},
    {TEMBRA_DATA_INT32, &octave_value::is_int32_type, tembra_oct_keep_as<int32NDArray>,
     tembra_oct_adopt<octave_int32>},
    {TEMBRA_DATA_UINT32, &octave_value::is_uint32_type, tembra_oct_keep_as<uint32NDArray>,
     tembra_oct_adopt<octave_uint32>},
    {TEMBRA_DATA_INT64, &octave_value::is_int64_type, tembra_oct_keep_as<int64NDArray>,
     tembra_oct_adopt<octave_int64>},
    {TEMBRA_DATA_UINT64, &octave_value::is_uint64_type, tembra_oct_keep_as<uint64NDArray>,
     tembra_oct_adopt<octave_uint64>},
    {TEMBRA_DATA_LOGICAL, &octave_value::islogical, tembra_oct_keep_as<boolNDArray>, tembra_oct_adopt<bool>},
};

/* The row of a class; NULL for char and other values. */
static const tembra_oct_class_row *tembra_oct_row_of(tembra_data_class data_class)
{
    for (const tembra_oct_class_row &row : tembra_oct_classes) {
        if (row.data_class == data_class)
            return &row;
    }
    return NULL;
}

static tembra_data_class tembra_oct_class(const octave_value &value)
{
    for (const tembra_oct_class_row &row : tembra_oct_classes) {
        if ((value.*row.is)())
            return row.data_class;
    }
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
    const tembra_oct_class_row *row = tembra_oct_row_of(array->data_class);
    if (row)
        array->data = row->keep(value, kept);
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
    // The rows ['ab'; 'cd'] come out as "acbd". The length is passed explicitly, so a NUL inside
    // the text is kept rather than ending it.
    const charNDArray chars = value.char_array_value();
    return std::string(chars.data(), (size_t)chars.numel());
}

/* The texts of a cell array whose every cell is a char row or empty. */
static void tembra_oct_cell_texts(const Cell &cells, tembra_header_field *field)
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
        tembra_header_field &field = fields[(size_t)i];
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

bool tembra_oct_call::is_struct(int position) const
{
    return m_args(position).isstruct();
}

tembra_array tembra_oct_call::array(int position)
{
    return tembra_oct_array(m_args(position), m_kept);
}

/* ---- Texts ---------------------------------------------------------------- */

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

const char *tembra_oct_call::whole_text(int position)
{
    std::shared_ptr<std::string> text = std::make_shared<std::string>();
    if (!tembra_oct_copy_string(m_args(position), text.get()))
        return NULL;
    m_kept.push_back(text);
    return text->c_str();
}

/* ---- Storage of reads ------------------------------------------------------ */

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
        /* Reads give numeric classes only. */
        const tembra_oct_class_row *row = tembra_oct_row_of(class_id);
        return (row ? row->adopt : tembra_oct_adopt<double>)(dims, count, &m_result);
    } catch (const std::bad_alloc &) {
        return NULL;
    }
}

// Octave indexes elements with octave_idx_type, so a larger count could not be addressed; allocate
// casts each extent to that same type.
size_t tembra_oct_storage::max_count() const
{
    return (size_t)std::numeric_limits<octave_idx_type>::max();
}

// Clears m_result on success and failure alike, which drops the closure's hold on the storage.
// After a failed read, or on a second call, the value is undefined.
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
