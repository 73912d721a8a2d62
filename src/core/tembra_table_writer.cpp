/*
 * Tables written through CFITSIO: a struct of columns planned as the TFORM,
 * TDIM and TZERO of a binary table and refused before any file work where
 * no column holds a field, then written as a new table HDU through the
 * writers' context (tembra_writing): a new file or a copy that replaces
 * the file by a rename, or under the rollback journal for a table appended
 * after the file's last HDU. The columns are written in runs of rows that
 * fit CFITSIO's buffers, each row's elements gathered from the host's
 * layout, rows first.
 */
#include "tembra_columns.h"
#include "tembra_writers.h"

/* CFITSIO's internal header, for the size of the file it writes. */
extern "C" {
#include <fitsio2.h>
}

#include <fcntl.h>
#include <limits.h>
#include <math.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <new>
#include <thread>

/* A column of a table written, as the plan of its field. */
struct tembra_column_plan_out {
    const tembra_column_value *field = NULL;
    char code = 'D';                /* the TFORM letter of an element */
    int datatype = TDOUBLE;         /* CFITSIO's datatype of the host's elements */
    size_t element_size = 8;        /* bytes of a host element (of one part of a complex one) */
    bool complex = false;
    bool logical = false;
    bool text = false;
    bool variable = false;          /* a cell column: 1P (1Q past 2 GB of heap) */
    long long repeat = 1;           /* elements of a fixed row: characters of A */
    std::vector<long long> tdim;    /* of a fixed row with more than one axis; else empty */
    bool shifted = false;           /* TZERO of the unsigned or signed-byte convention: */
    double tzero = 0;
    std::string tform;
};

/* The characters of a char field, column by column: lent by the bridge in
 * `value.data`, or copied into `text`. */
static const char *tembra_chars(const tembra_column_value &field)
{
    return field.value.data ? (const char *)field.value.data : field.text.data();
}

/* The TFORM letter and TZERO of the elements of a class; 0 for a class no
 * column holds. In the raw mode, the classes whose values only a TZERO
 * would store have none. */
static char tembra_column_code(tembra_data_class data_class, bool complex, tembra_mode mode, double *tzero)
{
    const bool raw = mode == TEMBRA_MODE_RAW;
    *tzero = 0;
    if (complex)
        return data_class == TEMBRA_DATA_SINGLE ? 'C' : data_class == TEMBRA_DATA_DOUBLE ? 'M' : 0;
    switch (data_class) {
    case TEMBRA_DATA_LOGICAL: return 'L';
    case TEMBRA_DATA_UINT8: return 'B';
    case TEMBRA_DATA_INT16: return 'I';
    case TEMBRA_DATA_INT32: return 'J';
    case TEMBRA_DATA_INT64: return 'K';
    case TEMBRA_DATA_SINGLE: return 'E';
    case TEMBRA_DATA_DOUBLE: return 'D';
    case TEMBRA_DATA_INT8: *tzero = -128; return raw ? 0 : 'B';
    case TEMBRA_DATA_UINT16: *tzero = 32768; return raw ? 0 : 'I';
    case TEMBRA_DATA_UINT32: *tzero = 2147483648.0; return raw ? 0 : 'J';
    case TEMBRA_DATA_UINT64: *tzero = 9223372036854775808.0; return raw ? 0 : 'K';
    default: return 0;
    }
}

/* Sets the element's code, datatype and sizes of a plan for an array of
 * this class; false for a class no column holds. */
static bool tembra_plan_elements(const tembra_array &value, tembra_mode mode, tembra_column_plan_out *plan)
{
    if (value.sparse)
        return false;
    if (value.data_class == TEMBRA_DATA_CHAR) {
        plan->code = 'A';
        plan->text = true;
        plan->datatype = TSTRING;
        plan->element_size = 1;
        return true;
    }
    double tzero = 0;
    plan->code = tembra_column_code(value.data_class, value.complex, mode, &tzero);
    if (!plan->code)
        return false;
    plan->shifted = tzero != 0;
    plan->tzero = tzero;
    plan->complex = value.complex;
    plan->logical = value.data_class == TEMBRA_DATA_LOGICAL;
    if (plan->logical) {
        plan->datatype = TLOGICAL;
        plan->element_size = 1;
    } else {
        const tembra_class_type *type = tembra_type_of_data(value.data_class);
        plan->datatype = value.complex ? (value.data_class == TEMBRA_DATA_SINGLE ? TCOMPLEX : TDBLCOMPLEX)
                                       : type->datatype;
        plan->element_size = type->element_size;
    }
    return true;
}

/* 1 for a name that a TTYPE card holds: printable ASCII, at most 68
 * characters, not blank. */
static bool tembra_ttype_name(const std::string &name)
{
    if (name.empty() || name.size() > 68 || name.find_first_not_of(' ') == std::string::npos)
        return false;
    size_t quoted = 0;
    for (char c : name) {
        if (c < 0x20 || c > 0x7e)
            return false;
        quoted += c == '\'' ? 2 : 1;
    }
    return quoted <= 68;
}

/* A cell column: every cell a row (1 x n, or empty) of one class that a
 * column holds, char rows or numeric and logical ones; the class is that
 * of the first non-empty cell. */
static bool tembra_plan_cells(const tembra_column_value &field, tembra_mode mode, tembra_column_plan_out *plan)
{
    const tembra_column_value *model = NULL;
    for (const tembra_column_value &cell : field.cells) {
        if (cell.cell || cell.value.data_class == TEMBRA_DATA_OTHER || cell.value.dims.size() != 2 ||
            (cell.value.count() > 0 && cell.value.dims[0] != 1))
            return false;
        if (!model || (model->value.count() == 0 && cell.value.count() > 0))
            model = &cell;
    }
    if (!model) {
        /* No rows: a column of doubles. */
        plan->code = 'D';
        plan->datatype = TDOUBLE;
    } else if (!tembra_plan_elements(model->value, mode, plan)) {
        return false;
    }
    for (const tembra_column_value &cell : field.cells) {
        if (cell.value.count() == 0)
            continue;
        if (cell.value.data_class != model->value.data_class || cell.value.complex != model->value.complex ||
            cell.value.sparse)
            return false;
    }
    plan->variable = true;
    return true;
}

/* The bytes the rows of a cell column put on the heap. */
static unsigned long long tembra_heap_bytes(const tembra_column_plan_out &plan)
{
    const size_t element = plan.text ? 1 : plan.logical ? 1 : plan.element_size * (plan.complex ? 2 : 1);
    unsigned long long bytes = 0;
    for (const tembra_column_value &cell : plan.field->cells)
        bytes += (unsigned long long)cell.value.count() * element;
    return bytes;
}

/* The rows of a field: its first dimension. */
static size_t tembra_field_rows(const tembra_column_value &field)
{
    return field.value.dims.empty() ? 0 : field.value.dims[0];
}

/* Plans the columns of a table, refusing at 80 to 82 the fields that no
 * column holds. *rows gets the rows of the table. */
static std::vector<tembra_column_plan_out> tembra_plan_table(const tembra_table_values &table, tembra_mode mode,
                                                            size_t *rows, tembra_failure *failure)
{
    std::vector<tembra_column_plan_out> plans;
    *rows = table.empty() ? 0 : tembra_field_rows(table[0]);
    for (const tembra_column_value &field : table) {
        if (*failure)
            return plans;
        tembra_column_plan_out plan;
        plan.field = &field;
        const char *name = field.name.c_str();
        if (!tembra_ttype_name(field.name)) {
            tembra_fail(failure, TEMBRA_SITE_COLUMN_TTYPE, 0, 0, name);
            continue;
        }
        const std::vector<size_t> &dims = field.value.dims;
        bool known;
        if (field.cell)
            known = dims.size() == 2 && (dims[1] == 1 || field.cells.empty()) && tembra_plan_cells(field, mode, &plan);
        else
            known = field.value.data_class != TEMBRA_DATA_OTHER && dims.size() >= 2 &&
                    tembra_plan_elements(field.value, mode, &plan);
        if (!known) {
            tembra_fail(failure, TEMBRA_SITE_COLUMN_CLASS, 0, 0, name);
            continue;
        }
        if (tembra_field_rows(field) != *rows) {
            tembra_fail(failure, TEMBRA_SITE_COLUMN_ROWS, 0, 0, name);
            continue;
        }
        if (!plan.variable) {
            long long repeat = 1;
            for (size_t k = 1; k < dims.size(); k++)
                repeat *= (long long)dims[k];
            plan.repeat = repeat;
            if (dims.size() > 2)
                plan.tdim.assign(dims.begin() + 1, dims.end());
            plan.tform = std::to_string(repeat) + plan.code;
        }
        plans.push_back(plan);
    }
    /* The descriptors of P hold 32-bit offsets into the heap that every
     * cell column shares: past 2 GB of it, they are all Q. */
    unsigned long long heap = 0;
    for (const tembra_column_plan_out &plan : plans)
        heap += plan.variable ? tembra_heap_bytes(plan) : 0;
    for (tembra_column_plan_out &plan : plans)
        if (plan.variable)
            plan.tform = std::string(heap > (unsigned long long)INT_MAX ? "1Q" : "1P") + plan.code;
    return plans;
}

/* 1 for a keyword of a column, `prefix` and a column number, in any case. */
static bool tembra_column_keyword(const std::string &keyword, const char *prefix, int *number)
{
    const size_t length = strlen(prefix);
    if (keyword.size() <= length || strncasecmp(keyword.c_str(), prefix, length) != 0)
        return false;
    if (keyword.find_first_not_of("0123456789", length) != std::string::npos || keyword[length] == '0')
        return false;
    *number = atoi(keyword.c_str() + length);
    return true;
}

/* The header fields a table is written with: those of TTYPE, TFORM,
 * TDIM, TSCAL and TZERO go, since the columns give them; so do the
 * column keywords of numbers past the last column, and a TNULL of a
 * column that is no integer column or that is no integer, which would make
 * the header say what its column cannot be. */
static tembra_fields tembra_table_header(const tembra_fields &header,
                                         const std::vector<tembra_column_plan_out> &plans)
{
    static const char *const given[] = {"TTYPE", "TFORM", "TDIM", "TSCAL", "TZERO"};
    static const char *const described[] = {"TUNIT", "TNULL", "TDISP", "TDMIN", "TDMAX", "TLMIN", "TLMAX"};
    tembra_fields kept;
    for (const tembra_header_field &field : header) {
        const std::string keyword = tembra_keyword_name(field.name.c_str());
        int number = 0;
        bool dropped = false;
        for (const char *prefix : given)
            dropped = dropped || tembra_column_keyword(keyword, prefix, &number);
        for (const char *prefix : described) {
            if (!tembra_column_keyword(keyword, prefix, &number))
                continue;
            if (number > (int)plans.size()) {
                dropped = true;
            } else if (strcmp(prefix, "TNULL") == 0) {
                const tembra_column_plan_out &plan = plans[(size_t)number - 1];
                const bool integer_column = strchr("BIJK", plan.code) != NULL;
                const tembra_array &value = field.value;
                const bool integer_value = field.assigned && tembra_is_scalar(value) &&
                                           value.data_class != TEMBRA_DATA_CHAR &&
                                           value.data_class != TEMBRA_DATA_LOGICAL &&
                                           value.data_class != TEMBRA_DATA_OTHER && !value.complex &&
                                           value.data != NULL;
                dropped = !integer_column || !integer_value ||
                          floor(tembra_element_value(value, 0)) != tembra_element_value(value, 0);
            }
        }
        if (!dropped)
            kept.push_back(field);
    }
    return kept;
}

/* The TDIM and TZERO keywords of the columns, after their TFORMs (ffptdmll:
 * fits_write_tdimll; ffpkyj and ffpkyuj: fits_write_key_lng and
 * fits_write_key_ulng), then CFITSIO's description read anew (ffrdef). */
static void tembra_write_column_keywords(fitsfile *file, const std::vector<tembra_column_plan_out> &plans,
                                         int *status)
{
    for (size_t k = 0; k < plans.size() && *status == 0; k++) {
        const tembra_column_plan_out &plan = plans[k];
        const int number = (int)k + 1;
        if (!plan.tdim.empty())
            ffptdmll(file, number, (int)plan.tdim.size(), const_cast<LONGLONG *>(plan.tdim.data()), status);
        if (!plan.shifted)
            continue;
        const std::string keyword = "TZERO" + std::to_string(number);
        const char *comment = "offset of the stored integers";
        if (plan.tzero > 0 && plan.code == 'K')
            ffpkyuj(file, keyword.c_str(), 9223372036854775808ull, comment, status);
        else
            ffpkyj(file, keyword.c_str(), (LONGLONG)plan.tzero, comment, status);
    }
    ffrdef(file, status);
}

/* Element k of the host's storage of a field's real or imaginary parts. */
static const unsigned char *tembra_element_at(const void *storage, size_t k, size_t element_size)
{
    return (const unsigned char *)storage + k * element_size;
}

/* Rows of a column written from rows of a field: the column's rows
 * [first, first + count) from the field's [from, from + count). */
struct tembra_row_span {
    LONGLONG first;
    size_t from;
    size_t count;
};

/* Writes the rows of `span` of a fixed-width column, gathering each row's
 * elements (their host element i + rows * j of row i) into row order; a
 * single column of real values is handed over as it is. ffpcl:
 * fits_write_col. */
static void tembra_write_fixed(fitsfile *file, int number, const tembra_column_plan_out &plan,
                               const tembra_row_span &span, std::vector<unsigned char> &buffer, int *status)
{
    const LONGLONG first = span.first;
    const size_t from = span.from;
    const size_t count = span.count;
    const tembra_column_value &field = *plan.field;
    const size_t rows = tembra_field_rows(field);
    const size_t repeat = (size_t)plan.repeat;
    if (repeat == 0 || count == 0)
        return;
    const size_t size = plan.element_size;
    const size_t parts = plan.complex ? 2 : 1;
    if (repeat == 1 && parts == 1 && !plan.text) {
        void *data = const_cast<unsigned char *>(tembra_element_at(field.value.data, from, size));
        ffpcl(file, plan.datatype, number, first, 1, (LONGLONG)count, data, status);
        return;
    }
    buffer.resize(count * repeat * parts * size);
    unsigned char *out = buffer.data();
    for (size_t r = 0; r < count; r++) {
        for (size_t j = 0; j < repeat; j++) {
            const size_t k = from + r + rows * j;
            if (plan.text) {
                *out++ = (unsigned char)tembra_chars(field)[k];
                continue;
            }
            memcpy(out, tembra_element_at(field.value.data, k, size), size);
            out += size;
            if (parts == 2) {
                memcpy(out, tembra_element_at(field.value.imaginary, k, size), size);
                out += size;
            }
        }
    }
    /* Text goes as its bytes, NUL characters and trailing blanks kept. */
    ffpcl(file, plan.text ? TBYTE : plan.datatype, number, first, 1, (LONGLONG)(count * repeat), buffer.data(),
          status);
}

/* Writes row `row` of a cell column from one cell: its elements, complex
 * parts interleaved, or its characters. */
static void tembra_write_cell(fitsfile *file, int number, const tembra_column_plan_out &plan, LONGLONG row,
                              const tembra_column_value &cell, std::vector<unsigned char> &buffer, int *status)
{
    const size_t count = cell.value.count();
    if (count == 0) {
        /* An empty row: a descriptor of no elements (ffpdes: fits_write_descript). */
        ffpdes(file, number, row, 0, 0, status);
        return;
    }
    if (plan.text) {
        std::string text(tembra_chars(cell), count);
        char *strings[1] = {&text[0]};
        ffpcls(file, number, row, 1, 1, strings, status);
        return;
    }
    const size_t size = plan.element_size;
    void *data = const_cast<void *>(cell.value.data);
    if (plan.complex) {
        buffer.resize(count * 2 * size);
        for (size_t k = 0; k < count; k++) {
            memcpy(&buffer[2 * k * size], tembra_element_at(cell.value.data, k, size), size);
            memcpy(&buffer[(2 * k + 1) * size], tembra_element_at(cell.value.imaginary, k, size), size);
        }
        data = buffer.data();
    }
    ffpcl(file, plan.datatype, number, row, 1, (LONGLONG)count, data, status);
}

/* Writes the columns into the table's rows [first, first + rows), in runs
 * of the rows that CFITSIO's buffers hold (ffgrsz: fits_get_rowsize), so
 * that each run is written to the file once; cell columns row by row. */
static void tembra_write_columns(fitsfile *file, const std::vector<tembra_column_plan_out> &plans,
                                 const std::vector<int> &numbers, LONGLONG first, size_t rows, int *status,
                                 size_t *failed = NULL)
{
    long run = 1;
    if (ffgrsz(file, &run, status) || run < 1)
        run = 1;
    std::vector<unsigned char> buffer;
    for (size_t from = 0; from < rows && *status == 0; from += (size_t)run) {
        const size_t count = std::min(rows - from, (size_t)run);
        for (size_t k = 0; k < plans.size() && *status == 0; k++) {
            const tembra_column_plan_out &plan = plans[k];
            if (!plan.variable) {
                const tembra_row_span span = {first + (LONGLONG)from, from, count};
                tembra_write_fixed(file, numbers[k], plan, span, buffer, status);
                if (*status && failed)
                    *failed = k;
                continue;
            }
            for (size_t r = from; r < from + count && *status == 0; r++)
                tembra_write_cell(file, numbers[k], plan, first + (LONGLONG)r, plan.field->cells[r], buffer, status);
            if (*status && failed)
                *failed = k;
        }
    }
}

/* ---- Rows written straight to the file's bytes --------------------------- */

/* Rows a thread interleaves and writes at once, and the threads. */
static const size_t tembra_fast_chunk_rows = (size_t)1 << 14;
static const int tembra_fast_write_threads = 4;

/* The bytes of one element of a column in a row. */
static size_t tembra_stored_size(const tembra_column_plan_out &plan)
{
    if (plan.text || plan.logical)
        return 1;
    return plan.element_size * (plan.complex ? 2 : 1);
}

/* Stores `size` bytes of a host element big-endian, its top bit flipped
 * for the TZERO of the unsigned and signed-byte conventions. */
static inline void tembra_store_element(const unsigned char *in, unsigned char *out, size_t size, bool flip)
{
    for (size_t b = 0; b < size; b++)
        out[b] = in[size - 1 - b];
    if (flip)
        out[0] ^= 0x80;
}

/* Interleaves rows [from, from + count) of the fixed-width columns into
 * `rows`, `row_bytes` a row, as CFITSIO would store them. */
static void tembra_interleave(const std::vector<tembra_column_plan_out> &plans, const std::vector<size_t> &offsets,
                              size_t table_rows, size_t row_bytes, size_t from, size_t count, unsigned char *rows)
{
    for (size_t k = 0; k < plans.size(); k++) {
        const tembra_column_plan_out &plan = plans[k];
        const tembra_column_value &field = *plan.field;
        const size_t repeat = (size_t)plan.repeat;
        const size_t size = plan.text || plan.logical ? 1 : plan.element_size;
        const size_t stored = tembra_stored_size(plan);
        const unsigned char *real = (const unsigned char *)field.value.data;
        const unsigned char *imaginary = (const unsigned char *)field.value.imaginary;
        const unsigned char *text = (const unsigned char *)tembra_chars(field);
        /* Element j of each row in turn: the host's elements are read in
         * their order, down the rows. */
        for (size_t j = 0; j < repeat; j++) {
            unsigned char *out = rows + offsets[k] + j * stored;
            const size_t first = from + table_rows * j;
            if (plan.text) {
                for (size_t r = 0; r < count; r++, out += row_bytes)
                    *out = text[first + r];
            } else if (plan.logical) {
                for (size_t r = 0; r < count; r++, out += row_bytes)
                    *out = real[first + r] ? 'T' : 'F';
            } else {
                for (size_t r = 0; r < count; r++, out += row_bytes) {
                    tembra_store_element(real + (first + r) * size, out, size, plan.shifted);
                    if (plan.complex)
                        tembra_store_element(imaginary + (first + r) * size, out + size, size, false);
                }
            }
        }
    }
}

/* Writes the rows of a new table of fixed-width columns straight to the
 * file's bytes, interleaved from the columns and stored as CFITSIO stores
 * them, with positioned writes on a few threads, after CFITSIO has written
 * the header and dropped its buffers; CFITSIO then takes the file as
 * holding the data unit. Returns 0, having written nothing, where CFITSIO
 * must write the rows: a cell column, another file than a disk file, or
 * TEMBRA_CFITSIO_WRITES set; 1 when it wrote them, with *status
 * WRITE_ERROR where the file took fewer bytes. ffflsh: fits_flush_buffer;
 * ffghadll: fits_get_hduaddrll. */
static int tembra_fast_write_rows(fitsfile *file, const std::vector<tembra_column_plan_out> &plans, size_t rows,
                                  const tembra_writing &writing, int *status)
{
    if (*status || rows == 0 || tembra_cfitsio_writes())
        return 0;
    std::vector<size_t> offsets;
    size_t row_bytes = 0;
    for (const tembra_column_plan_out &plan : plans) {
        if (plan.variable)
            return 0;
        offsets.push_back(row_bytes);
        row_bytes += (size_t)plan.repeat * tembra_stored_size(plan);
    }
    LONGLONG header_start = 0, data_start = 0, data_end = 0;
    int checked = 0;
    if (row_bytes == 0 || ffflsh(file, TRUE, &checked) ||
        ffghadll(file, &header_start, &data_start, &data_end, &checked) ||
        data_end - data_start != ((LONGLONG)(rows * row_bytes) + 2879) / 2880 * 2880)
        return 0;
    int own;
    const int fd = tembra_data_unit_descriptor(file, writing, &own);
    if (fd < 0)
        return 0;
    const size_t chunks = (rows + tembra_fast_chunk_rows - 1) / tembra_fast_chunk_rows;
    const int threads = (int)std::max<size_t>(
        1, std::min<size_t>(std::min<size_t>(tembra_fast_write_threads, std::thread::hardware_concurrency()), chunks));
    const int written = tembra_on_threads(threads, [&](int t) {
        std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[tembra_fast_chunk_rows * row_bytes]);
        if (!buffer)
            return 0;
        for (size_t c = (size_t)t; c < chunks; c += (size_t)threads) {
            const size_t from = c * tembra_fast_chunk_rows;
            const size_t count = std::min(tembra_fast_chunk_rows, rows - from);
            tembra_interleave(plans, offsets, rows, row_bytes, from, count, buffer.get());
            if (!tembra_pwrite_all(fd, buffer.get(), count * row_bytes, (off_t)(data_start + (LONGLONG)(from * row_bytes))))
                return 0;
        }
        return 1;
    });
    const unsigned char zeros[2880] = {0};
    const size_t fill = (size_t)(data_end - data_start) - rows * row_bytes;
    if (!written || !tembra_pwrite_all(fd, zeros, fill, (off_t)(data_end - (LONGLONG)fill)))
        *status = WRITE_ERROR;
    if (own >= 0)
        close(own);
    if (*status == 0)
        tembra_data_unit_written(file, data_end);
    return 1;
}

/* Creates the table HDU of a write: after the file's last HDU for an
 * append (ffcrtb: fits_create_tbl), else in place of the table HDU the
 * file is open at, which goes (ffdhdu: fits_delete_hdu), the new one
 * inserted after the HDU before it (ffibin: fits_insert_btbl) with the
 * room of its heap where HDUs follow. 0 once the failure is reported. */
static int tembra_create_table(tembra_writing &writing, const std::vector<tembra_column_plan_out> &plans,
                               size_t rows, tembra_failure *failure)
{
    fitsfile *file = writing.file.get();
    std::vector<char *> names;
    std::vector<char *> forms;
    for (const tembra_column_plan_out &plan : plans) {
        names.push_back(const_cast<char *>(plan.field->name.c_str()));
        forms.push_back(const_cast<char *>(plan.tform.c_str()));
    }
    int status = 0;
    const int columns = (int)plans.size();
    if (writing.appends) {
        ffcrtb(file, BINARY_TBL, (LONGLONG)rows, columns, names.data(), forms.data(), NULL, NULL, &status);
    } else {
        int hdutype = IMAGE_HDU;
        ffghdt(file, &hdutype, &status);
        if (status == 0 && (hdutype == IMAGE_HDU || fits_is_compressed_image(file, &status))) {
            tembra_fail(failure, TEMBRA_SITE_TABLE_ON_IMAGE, 0, 0, writing.name.parsed.given.c_str());
            return 0;
        }
        int number = 1;
        int count = 1;
        ffghdn(file, &number);
        ffthdu(file, &count, &status);
        unsigned long long heap = 0;
        if (number < count)
            for (const tembra_column_plan_out &plan : plans)
                heap += plan.variable ? tembra_heap_bytes(plan) : 0;
        ffdhdu(file, NULL, &status);
        ffmahd(file, number - 1, NULL, &status);
        ffibin(file, (LONGLONG)rows, columns, names.data(), forms.data(), NULL, NULL, (LONGLONG)heap, &status);
    }
    tembra_write_column_keywords(file, plans, &status);
    if (status) {
        tembra_report_status(TEMBRA_SITE_TABLE_CREATE, status, failure);
        return 0;
    }
    return 1;
}

/* A name that writes the primary HDU: `f.fits[0]`, or the plain name of
 * an existing file that is not written anew. Refused at 83. */
static int tembra_refuse_primary(const tembra_write_name &name, tembra_failure *failure)
{
    const char *filename = name.parsed.given.c_str();
    struct stat status;
    const bool existing_plain = name.selection.empty() && !name.appends && !name.anew &&
                                tembra_writable_name(name) && stat(name.path.c_str(), &status) == 0;
    if (name.number != 0 && !existing_plain)
        return 0;
    tembra_fail(failure, TEMBRA_SITE_TABLE_PRIMARY, 0, 0, filename);
    if (existing_plain)
        tembra_hint(failure, TEMBRA_SITE_HINT_TABLE_EXTENSION, filename);
    return 1;
}

void tembra_write_table(const tembra_write_name &name, const tembra_fields &given_header,
                        const tembra_table_values &table, tembra_mode mode, tembra_failure *failure)
{
    size_t rows = 0;
    const std::vector<tembra_column_plan_out> plans = tembra_plan_table(table, mode, &rows, failure);
    const tembra_fields header = tembra_table_header(given_header, plans);
    tembra_check_fields(header, failure);
    if (*failure || tembra_refuse_primary(name, failure))
        return;

    tembra_writing writing(name);
    writing.makes_table = true;
    /* The table's own cards: XTENSION to TFIELDS and END, and a TTYPE,
     * TFORM, TDIM and TZERO of each column. */
    writing.added_cards = tembra_header_cards(header) + 10 + 4 * (int)plans.size();
    tembra_open_write(&writing, 1, failure);
    if (*failure || !tembra_create_table(writing, plans, rows, failure))
        return;
    fitsfile *file = writing.file.get();
    writing.checksummed |= tembra_checksum_field(header);
    tembra_write_fields(file, header, TEMBRA_SCALING_WRITTEN, failure);
    if (*failure)
        return;
    std::vector<int> numbers;
    for (size_t k = 0; k < plans.size(); k++)
        numbers.push_back((int)k + 1);
    int status = 0;
    if (!tembra_fast_write_rows(file, plans, rows, writing, &status))
        tembra_write_columns(file, plans, numbers, 1, rows, &status);
    if (status) {
        tembra_report_status(TEMBRA_SITE_TABLE_WRITE, status, failure);
        return;
    }
    tembra_close_write(&writing, status, TEMBRA_SITE_TABLE_WRITE_CLOSE, failure);
}

/* ---- Rows written into a table ------------------------------------------- */

/* A column of the table rows are written into, as its header describes it
 * (ffgtclll: fits_get_coltypell; ffgcnn: fits_get_colname). */
struct tembra_row_column {
    int number = 0;
    std::string name;
    int typecode = 0;     /* without the sign of variable-length columns */
    bool variable = false;
    LONGLONG repeat = 0;
};

/* What the table of a row write holds: its columns, rows, row width and
 * heap, and whether HDUs follow it. */
struct tembra_row_table {
    std::vector<tembra_row_column> columns;
    LONGLONG rows = 0;
    LONGLONG row_bytes = 0;
    LONGLONG heap = 0;
    bool last = true;
};

/* Reads what a row write needs of the table at which `file` stands; a
 * CFITSIO status, NOT_BTABLE for an HDU that is no binary table. ffghdt:
 * fits_get_hdu_type; ffgncl: fits_get_num_cols; ffgkyjj:
 * fits_read_key_lnglng. */
static int tembra_read_row_table(fitsfile *file, tembra_row_table *table)
{
    int status = 0;
    int hdutype = IMAGE_HDU;
    int columns = 0;
    if (ffghdt(file, &hdutype, &status) || hdutype != BINARY_TBL || fits_is_compressed_image(file, &status))
        return status ? status : NOT_BTABLE;
    ffgncl(file, &columns, &status);
    ffgkyjj(file, "NAXIS1", &table->row_bytes, NULL, &status);
    ffgkyjj(file, "NAXIS2", &table->rows, NULL, &status);
    ffgkyjj(file, "PCOUNT", &table->heap, NULL, &status);
    int number = 1;
    int count = 1;
    ffghdn(file, &number);
    ffthdu(file, &count, &status);
    table->last = number == count;
    for (int n = 1; n <= columns && status == 0; n++) {
        tembra_row_column column;
        column.number = n;
        char keyword[FLEN_KEYWORD];
        char name[FLEN_VALUE] = "";
        snprintf(keyword, sizeof keyword, "TTYPE%d", n);
        int absent = 0;
        if (ffgkys(file, keyword, name, NULL, &absent))
            name[0] = '\0';
        column.name = name;
        ffgtclll(file, n, &column.typecode, &column.repeat, NULL, &status);
        column.variable = column.typecode < 0;
        column.typecode = abs(column.typecode);
        table->columns.push_back(column);
    }
    return status;
}

/* The column of a field: the one of its name exactly, else the only one of
 * its name without regard to case; NULL for none. */
static const tembra_row_column *tembra_field_column(const tembra_row_table &table, const std::string &name)
{
    const tembra_row_column *found = NULL;
    int matches = 0;
    for (const tembra_row_column &column : table.columns) {
        if (column.name == name)
            return &column;
        if (strcasecmp(column.name.c_str(), name.c_str()) == 0) {
            found = &column;
            matches++;
        }
    }
    return matches == 1 ? found : NULL;
}

/* The plan of a field written into its column: the host's elements as
 * CFITSIO converts them to the column's TFORM; false where the field is
 * not of the column's kind and row size. A text shorter than its column
 * is padded with blanks (in *padded). */
static bool tembra_plan_rows(const tembra_column_value &field, const tembra_row_column &column,
                             tembra_column_plan_out *plan, std::string *padded)
{
    plan->field = &field;
    const std::vector<size_t> &dims = field.value.dims;
    if (column.variable) {
        if (!field.cell || dims.size() != 2 || (dims[1] != 1 && !field.cells.empty()) ||
            !tembra_plan_cells(field, TEMBRA_MODE_PHYSICAL, plan))
            return false;
        return plan->text == (column.typecode == TSTRING);
    }
    if (field.cell || field.value.data_class == TEMBRA_DATA_OTHER || dims.size() < 2)
        return false;
    if (!tembra_plan_elements(field.value, TEMBRA_MODE_PHYSICAL, plan))
        return false;
    long long per_row = 1;
    for (size_t k = 1; k < dims.size(); k++)
        per_row *= (long long)dims[k];
    const bool text_column = column.typecode == TSTRING;
    const bool complex_column = column.typecode == TCOMPLEX || column.typecode == TDBLCOMPLEX;
    if (plan->text != text_column || (plan->complex && !complex_column) || column.typecode == TBIT)
        return false;
    if (plan->logical != (column.typecode == TLOGICAL))
        return false;
    if (!plan->text) {
        plan->repeat = per_row;
        return per_row == column.repeat;
    }
    if (dims.size() != 2 || per_row > column.repeat)
        return false;
    /* Each row padded with blanks to the column's width, column by column. */
    const size_t rows = dims[0];
    const size_t width = (size_t)column.repeat;
    padded->assign(rows * width, ' ');
    for (size_t j = 0; j < (size_t)per_row; j++)
        for (size_t r = 0; r < rows; r++)
            (*padded)[r + rows * j] = tembra_chars(field)[r + rows * j];
    plan->repeat = (long long)width;
    return true;
}

/* 1 when a floating field holds a NaN for an integer column, which holds
 * none: CFITSIO would store some integer. */
static bool tembra_nan_for_integers(const tembra_column_value &field, const tembra_row_column &column)
{
    const bool integer = column.typecode == TBYTE || column.typecode == TSHORT || column.typecode == TLONG ||
                         column.typecode == TINT || column.typecode == TLONGLONG;
    const tembra_data_class data_class = field.value.data_class;
    if (!integer || field.cell || (data_class != TEMBRA_DATA_SINGLE && data_class != TEMBRA_DATA_DOUBLE) ||
        !field.value.data)
        return false;
    for (size_t k = 0; k < field.value.count(); k++)
        if (isnan(tembra_element_value(field.value, k)))
            return true;
    return false;
}

/* The runs of the data unit a write in place of rows [first, first +
 * rows) of a table changes, from the data unit's start, up to the end of
 * the file's bytes (`data_bytes` of them from the data unit's start): an
 * append past them grows the file, which the journal's length restores. */
static std::vector<tembra_extent> tembra_row_runs(const tembra_row_table &table, LONGLONG first, size_t rows,
                                                  off_t data_bytes)
{
    const off_t start = (off_t)((first - 1) * table.row_bytes);
    off_t end = (off_t)((first - 1 + (LONGLONG)rows) * table.row_bytes);
    if (first - 1 + (LONGLONG)rows > table.rows)
        end = std::max(end, data_bytes);
    end = std::min(end, data_bytes);
    if (end <= start)
        return {};
    return {{start, end - start}};
}

/* The first row of a row write: a real numeric scalar holding a whole
 * number from 1; 0 otherwise. */
static LONGLONG tembra_first_row(const tembra_array &first)
{
    if (first.data_class > TEMBRA_DATA_UINT64 || first.complex || first.sparse || first.count() != 1 || !first.data)
        return 0;
    const double value = tembra_element_value(first, 0);
    if (!(value >= 1 && value <= 9e15) || floor(value) != value)
        return 0;
    return (LONGLONG)value;
}

/* Locks the file of a rowstore and reads the description of the table it
 * writes into `target`, from `described` open at it; `last` becomes the
 * number of the HDU of `f.fits[+]`. 0 after a failure. */
static int tembra_open_row_target(const tembra_write_name &name, tembra_writing &writing, tembra_fits_file *described,
                                  tembra_row_table *target, int *last, tembra_failure *failure)
{
    const char *filename = name.parsed.given.c_str();
    /* The table is read under the writer's lock, from the file it writes. */
    if (name.anew || tembra_lock_target(name, &writing) == TEMBRA_LOCK_INTERRUPTED) {
        tembra_report_begin(name.anew ? FILE_NOT_OPENED : TEMBRA_WRITE_INTERRUPTED, writing, TEMBRA_SITE_WRITE_OPEN,
                            filename, failure);
        return 0;
    }
    if (writing.lock.journal() == TEMBRA_JOURNAL_TORN) {
        tembra_report_journal(writing.lock, filename, failure);
        return 0;
    }
    /* The file is checked before CFITSIO opens it, as every writer's is. */
    int status = tembra_check_file(name.parsed, writing.lock.descriptor());
    if (status == 0)
        *described = tembra_open_fits(writing.open_name.c_str(), READONLY, &status);
    /* `f.fits[+]`: the table of the file's last HDU, however many the file
     * holds now that the writer holds its lock (ffthdu: fits_get_num_hdus;
     * ffmahd: fits_movabs_hdu). */
    *last = 1;
    if (status == 0 && name.appends)
        ffthdu(described->get(), last, &status) || ffmahd(described->get(), *last, NULL, &status);
    if (status == 0)
        status = tembra_read_row_table(described->get(), target);
    if (status) {
        tembra_report_open(TEMBRA_SITE_WRITE_OPEN, status, filename, failure);
        return 0;
    }
    return 1;
}

/* How a rowstore writes its fields into the columns of `target`: each
 * field's plan, column number and, for a text column, its padded rows. */
struct tembra_row_plans {
    std::vector<tembra_column_plan_out> plans;
    std::vector<std::string> padded;
    std::vector<tembra_column_value> texts; /* the fields of text columns, over their padded rows */
    std::vector<int> numbers;
    bool heap_written = false;
};

/* Plans the fields of `table` into the columns of `target`; 0 after
 * refusing a field that names no column, or does not fit its column. */
static int tembra_plan_row_fields(const tembra_table_values &table, const tembra_row_table &target,
                                  tembra_row_plans *planned, tembra_failure *failure)
{
    std::vector<tembra_column_plan_out> &plans = planned->plans;
    std::vector<std::string> &padded = planned->padded;
    plans.resize(table.size());
    padded.resize(table.size());
    for (size_t k = 0; k < table.size(); k++) {
        const tembra_row_column *column = tembra_field_column(target, table[k].name);
        if (!column) {
            tembra_fail(failure, TEMBRA_SITE_ROWS_COLUMN, 0, 0, table[k].name.c_str());
            return 0;
        }
        if (!tembra_plan_rows(table[k], *column, &plans[k], &padded[k])) {
            tembra_fail(failure, TEMBRA_SITE_ROWS_SHAPE, 0, 0, table[k].name.c_str());
            return 0;
        }
        if (tembra_nan_for_integers(table[k], *column)) {
            tembra_fail(failure, TEMBRA_SITE_ROWS_VALUE, 0, 0, table[k].name.c_str());
            return 0;
        }
        planned->numbers.push_back(column->number);
        planned->heap_written = planned->heap_written || column->variable;
    }
    /* Texts go as their padded rows. */
    std::vector<tembra_column_value> &texts = planned->texts;
    texts.resize(table.size());
    for (size_t k = 0; k < table.size(); k++) {
        if (!plans[k].text || plans[k].variable)
            continue;
        texts[k] = table[k];
        texts[k].value.data = NULL;
        texts[k].text = padded[k];
        plans[k].field = &texts[k];
    }
    return 1;
}

void tembra_write_rows(const tembra_write_name &name, const tembra_table_values &table, const tembra_array &first,
                       tembra_mode mode, tembra_failure *failure)
{
    const char *filename = name.parsed.given.c_str();
    if (*failure || tembra_refuse_write_name(name, TEMBRA_SITE_WRITE_OPEN, failure))
        return;
    const size_t rows = table.empty() ? 0 : tembra_field_rows(table[0]);
    for (const tembra_column_value &field : table) {
        if (tembra_field_rows(field) != rows) {
            tembra_fail(failure, TEMBRA_SITE_COLUMN_ROWS, 0, 0, field.name.c_str());
            return;
        }
    }
    LONGLONG first_row = tembra_first_row(first);

    /* The table is read under the writer's lock, from the file it writes. */
    tembra_writing writing(name);
    writing.interrupted = failure->interrupted;
    tembra_fits_file described;
    tembra_row_table target;
    int last = 1;
    if (!tembra_open_row_target(name, writing, &described, &target, &last, failure))
        return;
    /* Appended by `[+]` without a first row: after the last. */
    if (name.appends && first.count() == 0 && first.data_class <= TEMBRA_DATA_UINT64 && !first.sparse)
        first_row = target.rows + 1;
    if (first_row < 1 || first_row > target.rows + 1) {
        const int rows_held = (int)std::min<LONGLONG>(target.rows, INT_MAX - 1);
        tembra_fail(failure, TEMBRA_SITE_ROWS_FIRST, rows_held + 1, rows_held);
        return;
    }
    tembra_row_plans planned;
    if (!tembra_plan_row_fields(table, target, &planned, failure))
        return;
    std::vector<tembra_column_plan_out> &plans = planned.plans;
    const std::vector<int> &numbers = planned.numbers;
    /* Rows of the table written in place, or appended to the last HDU of a
     * file where no heap moves, go under the journal; a heap that grows or
     * moves, or HDUs after the table, make the write go to a copy. */
    const LONGLONG appended = std::max<LONGLONG>(0, first_row - 1 + (LONGLONG)rows - target.rows);
    const bool moves = planned.heap_written || (appended > 0 && (!target.last || target.heap > 0));
    int status = 0;
    LONGLONG header_start = 0, data_start = 0, data_end = 0;
    ffghadll(described.get(), &header_start, &data_start, &data_end, &status);
    const off_t data_bytes = (off_t)writing.lock.held().st_size - (off_t)data_start;
    if (!moves)
        writing.box = tembra_row_runs(target, first_row, rows, data_bytes);
    writing.described = std::move(described);
    /* Every card's slot may be taken: the copy is made where a write moves
     * what follows the rows. */
    status = tembra_begin_write(name, 0, moves ? INT_MAX / 2 : 2, &writing);
    if (status == 0)
        writing.file = tembra_open_fits(writing.open_name.c_str(), READWRITE, &status);
    if (status == 0 && name.appends)
        ffmahd(writing.file.get(), last, NULL, &status);
    if (status) {
        tembra_report_begin(status, writing, TEMBRA_SITE_WRITE_OPEN, filename, failure);
        return;
    }
    fitsfile *file = writing.file.get();
    writing.checksummed = tembra_has_checksum(file);
    writing.replaces_data = 1;
    /* CFITSIO writes the rows through its buffers: what they held goes
     * first, and the rows' units may then hold anything until the write
     * is done. ffirow: fits_insert_rows; fftscl: fits_set_tscale. */
    if (!writing.journal.name.empty() &&
        (tembra_flush_announced(file, writing, &status) || !tembra_announce_unseen(file, writing)))
        status = status ? status : WRITE_ERROR;
    if (appended > 0)
        ffirow(file, target.rows, appended, &status);
    for (size_t k = 0; k < numbers.size() && mode == TEMBRA_MODE_RAW; k++)
        fftscl(file, numbers[k], 1.0, 0.0, &status);
    size_t failed = 0;
    tembra_write_columns(file, plans, numbers, first_row, rows, &status, &failed);
    if (status == NUM_OVERFLOW) {
        tembra_fail(failure, TEMBRA_SITE_ROWS_VALUE, 0, 0, table[failed].name.c_str());
        return;
    }
    if (status) {
        tembra_report_status(TEMBRA_SITE_TABLE_WRITE, status, failure);
        return;
    }
    tembra_close_write(&writing, status, TEMBRA_SITE_TABLE_WRITE_CLOSE, failure);
}
