/*
 * Tables read through CFITSIO: the columns described from the header
 * (TFORM, TDIM, TSCAL, TZERO, TNULL), checked against the file that holds
 * them, and read in runs of rows into arrays of the host's layout, rows
 * first. Floating values are read without CFITSIO's null check, which
 * takes infinities for nulls; integer nulls are TNULL's, found by
 * CFITSIO's own check.
 */
#include "tembra_columns.h"

/* CFITSIO's internal header, for the size of the file it has open. */
extern "C" {
#include <fitsio2.h>
}

#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include <algorithm>
#include <new>
#include <thread>

size_t tembra_made_array::count() const
{
    size_t product = 1;
    for (size_t length : dims)
        product *= length;
    return product;
}

/* A column as its header describes it. */
struct tembra_column_plan {
    int number = 0;
    std::string name;
    std::string tform;
    std::string unit;
    bool ascii = false;
    bool variable = false;
    int typecode = 0;          /* CFITSIO's, without the sign of variable-length columns */
    LONGLONG repeat = 0;       /* elements of a row: bits of X, characters of A */
    LONGLONG width = 0;        /* an ASCII field's characters */
    long tbcol = 0;            /* an ASCII field's first character, from 1 */
    std::vector<LONGLONG> dims; /* of a fixed-width row's value */
    double scale = 1.0;
    double zero = 0.0;
    bool has_tnull = false;
    LONGLONG tnull = 0;
    std::string tnull_text;
};

/* How a column is read in a mode. */
struct tembra_read_as {
    tembra_made_kind kind = TEMBRA_MADE_NUMERIC;
    tembra_data_class class_id = TEMBRA_DATA_DOUBLE;
    int datatype = TDOUBLE;    /* CFITSIO's datatype of one element (of a part, for complex) */
    size_t element_size = 8;   /* bytes of one element (of one part) */
    bool unscaled = false;     /* TSCAL and TZERO are not applied */
    bool nullable = false;
};

/* The whole table as colload and colinfo need it. */
struct tembra_table {
    tembra_fits_file file;
    bool ascii = false;
    LONGLONG rows = 0;
    LONGLONG row_bytes = 0;    /* NAXIS1 */
    LONGLONG heap_bytes = 0;   /* PCOUNT */
    std::vector<tembra_column_plan> columns;
};

static const double tembra_two_31 = 2147483648.0;
static const double tembra_two_63 = 9223372036854775808.0;

static bool tembra_is_integer_code(int typecode)
{
    return typecode == TBYTE || typecode == TSHORT || typecode == TLONG || typecode == TINT ||
           typecode == TLONGLONG;
}

static tembra_read_as tembra_numeric(tembra_data_class class_id, bool unscaled)
{
    tembra_read_as as;
    const tembra_class_type *type = tembra_type_of_data(class_id);
    as.class_id = class_id;
    as.datatype = type->datatype;
    as.element_size = type->element_size;
    as.unscaled = unscaled;
    return as;
}

/* The class of a column's values in a mode, and how CFITSIO is asked for
 * them: in the physical mode the class that holds the scaled values
 * exactly (an unsigned or signed-byte convention in its integer class,
 * other scaling of bytes and shorts as single, of longer integers as
 * double); in the raw mode the stored values. */
static tembra_read_as tembra_plan_column(const tembra_column_plan &column, tembra_mode mode)
{
    const bool raw = mode == TEMBRA_MODE_RAW;
    const bool unit_scale = column.scale == 1.0 && column.zero == 0.0;
    const bool shifts = column.scale == 1.0;
    tembra_read_as as;
    switch (column.typecode) {
    case TLOGICAL:
    case TBIT:
        as.kind = TEMBRA_MADE_LOGICAL;
        as.datatype = TBYTE;
        as.element_size = 1;
        as.nullable = column.typecode == TLOGICAL && !column.variable;
        return as;
    case TSTRING:
        as.kind = TEMBRA_MADE_CHAR;
        as.datatype = TBYTE;
        as.element_size = 1;
        as.nullable = column.ascii && column.has_tnull;
        return as;
    case TCOMPLEX:
    case TDBLCOMPLEX:
        as = tembra_numeric(column.typecode == TCOMPLEX ? TEMBRA_DATA_SINGLE : TEMBRA_DATA_DOUBLE, raw);
        as.kind = TEMBRA_MADE_COMPLEX;
        as.datatype = column.typecode;
        as.nullable = !column.variable;
        return as;
    default: break;
    }
    if (column.ascii && !tembra_is_integer_code(column.typecode)) {
        as = tembra_numeric(TEMBRA_DATA_DOUBLE, raw);
    } else if (column.ascii) {
        tembra_data_class integer = column.width > 9 ? TEMBRA_DATA_INT64 : TEMBRA_DATA_INT32;
        as = tembra_numeric(raw || unit_scale ? integer : TEMBRA_DATA_DOUBLE, raw);
    } else if (column.typecode == TFLOAT) {
        as = tembra_numeric(TEMBRA_DATA_SINGLE, raw);
    } else if (column.typecode == TDOUBLE) {
        as = tembra_numeric(TEMBRA_DATA_DOUBLE, raw);
    } else {
        /* The stored class, the class of the convention's shift, and the
         * class of other scaled values. */
        tembra_data_class stored = TEMBRA_DATA_INT64, shifted = TEMBRA_DATA_UINT64, scaled = TEMBRA_DATA_DOUBLE;
        double shift = tembra_two_63;
        switch (column.typecode) {
        case TBYTE:
            stored = TEMBRA_DATA_UINT8, shifted = TEMBRA_DATA_INT8, scaled = TEMBRA_DATA_SINGLE, shift = -128;
            break;
        case TSHORT:
            stored = TEMBRA_DATA_INT16, shifted = TEMBRA_DATA_UINT16, scaled = TEMBRA_DATA_SINGLE, shift = 32768;
            break;
        case TLONG:
        case TINT: stored = TEMBRA_DATA_INT32, shifted = TEMBRA_DATA_UINT32, shift = tembra_two_31; break;
        default: break;
        }
        if (raw || unit_scale)
            as = tembra_numeric(stored, raw);
        else if (shifts && column.zero == shift)
            as = tembra_numeric(shifted, false);
        else
            as = tembra_numeric(scaled, false);
    }
    const bool floating = as.class_id == TEMBRA_DATA_SINGLE || as.class_id == TEMBRA_DATA_DOUBLE;
    as.nullable = !column.variable && (column.has_tnull || floating);
    return as;
}

/* The host's name of the class a column is read in. */
static std::string tembra_class_name(const tembra_column_plan &column, tembra_mode mode)
{
    if (column.variable)
        return "cell";
    const tembra_read_as as = tembra_plan_column(column, mode);
    if (as.kind == TEMBRA_MADE_LOGICAL)
        return "logical";
    if (as.kind == TEMBRA_MADE_CHAR)
        return "char";
    return tembra_type_of_data(as.class_id)->name;
}

/* 1 when the header has the keyword, with its value text in *value
 * (without quotes for a string). ffgkys: fits_read_key_str. */
static int tembra_keyword_text(fitsfile *file, const char *keyword, std::string *value)
{
    char text[FLEN_VALUE] = "";
    int status = 0;
    if (ffgkys(file, keyword, text, NULL, &status))
        return 0;
    *value = text;
    return 1;
}

static std::string tembra_numbered(const char *keyword, int number)
{
    return keyword + std::to_string(number);
}

/* The description of column n from its keywords; returns CFITSIO's
 * status. ffgtclll: fits_get_coltypell; ffgbclll: fits_get_bcolparmsll;
 * ffgacl: fits_get_acolparms; ffgtdmll: fits_read_tdimll. */
static int tembra_describe_column(fitsfile *file, bool ascii, int n, tembra_column_plan *column)
{
    int status = 0;
    char ttype[FLEN_VALUE] = "", tunit[FLEN_VALUE] = "", tdisp[FLEN_VALUE] = "";
    column->number = n;
    column->ascii = ascii;
    int typecode = 0;
    if (ffgtclll(file, n, &typecode, &column->repeat, &column->width, &status))
        return status;
    column->variable = typecode < 0;
    column->typecode = typecode < 0 ? -typecode : typecode;
    if (ascii) {
        char tform[FLEN_VALUE] = "", nulstr[FLEN_VALUE] = "";
        ffgacl(file, n, ttype, &column->tbcol, tunit, tform, &column->scale, &column->zero, nulstr, tdisp, &status);
    } else {
        char dtype[FLEN_VALUE] = "";
        LONGLONG repeat = 0;
        ffgbclll(file, n, ttype, tunit, dtype, &repeat, &column->scale, &column->zero, &column->tnull, tdisp,
                 &status);
    }
    if (status)
        return status;
    column->name = ttype;
    column->unit = tunit;
    tembra_keyword_text(file, tembra_numbered("TFORM", n).c_str(), &column->tform);
    std::string tnull;
    column->has_tnull = tembra_keyword_text(file, tembra_numbered("TNULL", n).c_str(), &tnull);
    if (ascii)
        column->tnull_text = tnull;
    else if (!tembra_is_integer_code(column->typecode) || column->variable)
        column->has_tnull = false;
    std::string tdim;
    if (!ascii && !column->variable && tembra_keyword_text(file, tembra_numbered("TDIM", n).c_str(), &tdim)) {
        int naxis = 0;
        LONGLONG naxes[99];
        if (ffgtdmll(file, n, 99, &naxis, naxes, &status))
            return status;
        column->dims.assign(naxes, naxes + std::min(naxis, 99));
    } else if (!column->variable) {
        column->dims.assign(1, ascii ? 1 : column->repeat);
    }
    if (ascii && column->typecode == TSTRING)
        column->dims.assign(1, column->width);
    return 0;
}

/* The field names: TTYPE as written; COLn for a column without one and
 * for the second and later columns of a name. */
static void tembra_name_columns(std::vector<tembra_column_plan> &columns)
{
    for (size_t k = 0; k < columns.size(); k++) {
        bool repeated = false;
        for (size_t j = 0; j < k && !repeated; j++)
            repeated = columns[j].name == columns[k].name;
        if (columns[k].name.empty() || repeated)
            columns[k].name = "COL" + std::to_string(columns[k].number);
    }
}

/* *sum := a * b + c for sizes of a file; 0 when it overflows. */
static int tembra_file_extent(LONGLONG a, LONGLONG b, LONGLONG c, LONGLONG *sum)
{
    LONGLONG product = 0;
    return a >= 0 && b >= 0 && c >= 0 && !__builtin_mul_overflow(a, b, &product) &&
           !__builtin_add_overflow(product, c, sum);
}

/* 1 when the rows and the heap of the table lie within the file, whose
 * size CFITSIO knows (of a compressed file, the unpacked size): a table
 * declaring more is refused before anything is allocated for it. PCOUNT
 * counts the bytes after the rows, a gap before the heap (THEAP) included;
 * the heap's own size is kept in the table. The padding of the last block
 * is not asked for. ffghadll: fits_get_hduaddrll; ffgkyjj:
 * fits_read_key_lnglng. */
static int tembra_table_within_file(tembra_table &table, int *status)
{
    fitsfile *file = table.file.get();
    LONGLONG header_start = 0, data_start = 0, data_end = 0;
    if (ffghadll(file, &header_start, &data_start, &data_end, status))
        return 1;
    LONGLONG rows_bytes = 0;
    if (!tembra_file_extent(table.row_bytes, table.rows, 0, &rows_bytes))
        return 0;
    LONGLONG after_rows = 0;
    LONGLONG heap_start = rows_bytes;
    if (!table.ascii) {
        int missing = 0;
        if (ffgkyjj(file, "PCOUNT", &after_rows, NULL, &missing))
            after_rows = 0;
        missing = 0;
        if (ffgkyjj(file, "THEAP", &heap_start, NULL, &missing))
            heap_start = rows_bytes;
    }
    LONGLONG end = 0;
    if (after_rows < 0 || heap_start < rows_bytes || heap_start - rows_bytes > after_rows ||
        !tembra_file_extent(1, rows_bytes, data_start, &end) || !tembra_file_extent(1, end, after_rows, &end))
        return 0;
    table.heap_bytes = after_rows - (heap_start - rows_bytes);
    return end <= file->Fptr->logfilesize;
}

/* Reports at site 70 a name that selects an image, with the hint that
 * says so. */
static void tembra_report_not_table(const tembra_name &name, fitsfile *file, tembra_failure *failure)
{
    int status = 0;
    const bool compressed = fits_is_compressed_image(file, &status);
    tembra_report_status(TEMBRA_SITE_TABLE_OPEN, NOT_TABLE, failure);
    tembra_hint_part(failure, TEMBRA_SITE_HINT_NOT_TABLE, name.given.c_str(),
                     compressed ? "a compressed image" : "an image");
}

/* Opens the table a name selects, or the file's first table for a name
 * that selects no HDU, and describes its columns. The headers of the file
 * are checked first, as hduinfo checks them, and the file is opened from
 * the disk: a table's rows and heap are read where they are. ffghdt:
 * fits_get_hdu_type; ffmrhd: fits_movrel_hdu; ffgnrwll:
 * fits_get_num_rowsll; ffgncl: fits_get_num_cols; ffgkyjj:
 * fits_read_key_lnglng. */
static tembra_table tembra_open_table(const tembra_name &name, const tembra_file_lock &lock, tembra_failure *failure)
{
    tembra_table table;
    if (*failure || tembra_refuse_name(name, lock.descriptor(), TEMBRA_SITE_TABLE_OPEN, failure))
        return table;
    int status = tembra_check_every_header(name, lock.descriptor());
    if (status) {
        tembra_report_open(TEMBRA_SITE_TABLE_OPEN, status, name.given.c_str(), failure);
        return table;
    }
    table.file = tembra_open_fits(name.given.c_str(), READONLY, &status);
    fitsfile *file = table.file.get();
    int hdutype = IMAGE_HDU;
    if (file)
        ffghdt(file, &hdutype, &status);
    if (file && !status && hdutype == IMAGE_HDU && name.extension.empty()) {
        while (ffmrhd(file, 1, &hdutype, &status) == 0 && hdutype == IMAGE_HDU) {
        }
        if (status == END_OF_FILE) {
            tembra_report_status(TEMBRA_SITE_TABLE_OPEN, NOT_TABLE, failure);
            tembra_hint_part(failure, TEMBRA_SITE_HINT_NOT_TABLE, name.given.c_str(), "an image");
            table.file.reset();
            return table;
        }
    }
    if (status) {
        tembra_report_status(TEMBRA_SITE_TABLE_OPEN, status, failure);
        table.file.reset();
        return table;
    }
    if (hdutype == IMAGE_HDU) {
        tembra_report_not_table(name, file, failure);
        table.file.reset();
        return table;
    }
    table.ascii = hdutype == ASCII_TBL;
    int count = 0;
    if (ffgnrwll(file, &table.rows, &status) == 0 && ffgncl(file, &count, &status) == 0)
        ffgkyjj(file, "NAXIS1", &table.row_bytes, NULL, &status);
    for (int n = 1; !status && n <= count; n++) {
        tembra_column_plan column;
        status = tembra_describe_column(file, table.ascii, n, &column);
        table.columns.push_back(column);
    }
    if (status) {
        tembra_report_status(TEMBRA_SITE_TABLE_COLUMNS, status, failure);
        table.file.reset();
        return table;
    }
    tembra_name_columns(table.columns);
    if (!tembra_table_within_file(table, &status) || status) {
        if (status)
            tembra_report_status(TEMBRA_SITE_TABLE_COLUMNS, status, failure);
        else
            tembra_fail(failure, TEMBRA_SITE_TABLE_PAST_END);
        table.file.reset();
    }
    return table;
}

/* ---- Which columns and rows ------------------------------------------------ */

/* A count for a line that prints an int. */
static int tembra_line_count(LONGLONG count)
{
    return count > INT_MAX ? INT_MAX : (int)count;
}

/* The column of a name: the one of that name, else the one whose name is
 * that without regard to case when there is one alone; -1 for none. */
static int tembra_find_column(const std::vector<tembra_column_plan> &columns, const std::string &name)
{
    int found = -1;
    int matches = 0;
    for (size_t k = 0; k < columns.size(); k++) {
        if (columns[k].name == name)
            return (int)k;
        if (strcasecmp(columns[k].name.c_str(), name.c_str()) == 0) {
            found = (int)k;
            matches++;
        }
    }
    return matches == 1 ? found : -1;
}

/* The names of the columns, quoted and separated by commas. */
static std::string tembra_column_list(const std::vector<tembra_column_plan> &columns)
{
    std::string list;
    for (const tembra_column_plan &column : columns)
        list += (list.empty() ? "'" : ", '") + column.name + "'";
    return list.empty() ? std::string("none") : list;
}

/* 1 and *number when a value is a whole number from 1 to `most`. */
static int tembra_whole_number(double value, LONGLONG most, LONGLONG *number)
{
    if (!(value >= 1.0) || value != floor(value) || value > (double)most)
        return 0;
    *number = (LONGLONG)value;
    return 1;
}

/* The columns asked for, indices into the table's, in the order asked for
 * and each once. */
static std::vector<size_t> tembra_select_columns(const tembra_table &table, const tembra_column_request &request,
                                                 const char *filename, tembra_failure *failure)
{
    std::vector<size_t> chosen;
    if (*failure)
        return chosen;
    if (request.all_columns) {
        for (size_t k = 0; k < table.columns.size(); k++)
            chosen.push_back(k);
        return chosen;
    }
    if (request.by_name) {
        for (const std::string &name : request.names) {
            int found = tembra_find_column(table.columns, name);
            if (found < 0) {
                tembra_fail(failure, TEMBRA_SITE_COLUMN_NAME, 0, 0, name.c_str());
                tembra_hint_part(failure, TEMBRA_SITE_HINT_COLUMN_NAMES, filename,
                                 tembra_column_list(table.columns).c_str());
                return std::vector<size_t>();
            }
            chosen.push_back((size_t)found);
        }
    } else {
        const size_t count = request.numbers.count();
        for (size_t k = 0; k < count; k++) {
            LONGLONG number = 0;
            if (!tembra_whole_number(tembra_element_value(request.numbers, k), (LONGLONG)table.columns.size(),
                                     &number)) {
                tembra_fail(failure, TEMBRA_SITE_COLUMN_NUMBER, tembra_line_count((LONGLONG)k + 1),
                            tembra_line_count((LONGLONG)table.columns.size()));
                return std::vector<size_t>();
            }
            chosen.push_back((size_t)number - 1);
        }
    }
    std::vector<size_t> once;
    for (size_t k : chosen) {
        if (std::find(once.begin(), once.end(), k) == once.end())
            once.push_back(k);
    }
    return once;
}

/* Rows of the table that follow each other, read together: `count` rows
 * from `first` (from 1) into the result from its row `at` (from 0). */
struct tembra_row_run {
    LONGLONG first;
    size_t count;
    size_t at;
};

/* The rows asked for as runs, and their number in *total. */
static std::vector<tembra_row_run> tembra_select_rows(const tembra_table &table, const tembra_column_request &request,
                                                      size_t *total, tembra_failure *failure)
{
    std::vector<tembra_row_run> runs;
    *total = 0;
    if (*failure)
        return runs;
    if (request.all_rows) {
        /* A 32-bit size cannot count the rows of every table. */
        if ((unsigned long long)table.rows > SIZE_MAX) {
            tembra_report_status(TEMBRA_SITE_TABLE_READ, ARRAY_TOO_BIG, failure);
            return runs;
        }
        if (table.rows > 0)
            runs.push_back({1, (size_t)table.rows, 0});
        *total = (size_t)table.rows;
        return runs;
    }
    const size_t count = request.rows.count();
    for (size_t k = 0; k < count; k++) {
        LONGLONG row = 0;
        if (!tembra_whole_number(tembra_element_value(request.rows, k), table.rows, &row)) {
            tembra_fail(failure, TEMBRA_SITE_ROW_NUMBER, tembra_line_count((LONGLONG)k + 1),
                        tembra_line_count(table.rows));
            return std::vector<tembra_row_run>();
        }
        if (!runs.empty() && runs.back().first + (LONGLONG)runs.back().count == row)
            runs.back().count++;
        else
            runs.push_back({row, 1, k});
    }
    *total = count;
    return runs;
}

/* ---- Reading a column ---------------------------------------------------- */

/* Rows of a run read at once, at most: CFITSIO's rows go through a buffer
 * of this many bytes, then into the result's layout. */
static const size_t tembra_chunk_bytes = 1 << 22;

/* The elements of a fixed-width row's value. */
static size_t tembra_row_elements(const tembra_column_plan &column)
{
    size_t elements = 1;
    for (LONGLONG length : column.dims)
        elements *= (size_t)length;
    return elements;
}

/* Bytes from the first NUL of each string of `length` characters on
 * become blanks, as a C string ends there. */
static void tembra_blank_after_nul(unsigned char *text, size_t count, size_t length)
{
    for (size_t start = 0; length > 0 && start + length <= count; start += length) {
        unsigned char *nul = (unsigned char *)memchr(text + start, 0, length);
        if (nul)
            memset(nul, ' ', (size_t)(text + start + length - nul));
    }
}

/* The value a null element takes: NaN in a floating class; in an integer
 * class TNULL's own value, scaled where the class holds the scaled
 * values, and 0 for an ASCII field, which holds no number. */
static void tembra_null_value(const tembra_column_plan &column, const tembra_read_as &as, unsigned char *value)
{
    long long stored = column.ascii ? 0 : column.tnull;
    /* The conventions' TZERO but 2^63, which the uint64 case flips itself. */
    const bool shifts = !as.unscaled && !column.ascii && fabs(column.zero) < 4294967296.0;
    long long shifted = shifts ? stored + (long long)column.zero : stored;
    switch (as.class_id) {
    case TEMBRA_DATA_SINGLE: { float nan = NAN; memcpy(value, &nan, 4); return; }
    case TEMBRA_DATA_DOUBLE: { double nan = NAN; memcpy(value, &nan, 8); return; }
    case TEMBRA_DATA_UINT8: *value = (uint8_t)shifted; return;
    case TEMBRA_DATA_INT8: *(int8_t *)value = (int8_t)shifted; return;
    case TEMBRA_DATA_INT16: { int16_t v = (int16_t)shifted; memcpy(value, &v, 2); return; }
    case TEMBRA_DATA_UINT16: { uint16_t v = (uint16_t)shifted; memcpy(value, &v, 2); return; }
    case TEMBRA_DATA_INT32: { int32_t v = (int32_t)shifted; memcpy(value, &v, 4); return; }
    case TEMBRA_DATA_UINT32: { uint32_t v = (uint32_t)shifted; memcpy(value, &v, 4); return; }
    case TEMBRA_DATA_INT64: memcpy(value, &stored, 8); return;
    case TEMBRA_DATA_UINT64: {
        uint64_t v = as.unscaled || column.ascii ? (uint64_t)stored : (uint64_t)stored ^ (1ULL << 63);
        memcpy(value, &v, 8);
        return;
    }
    default: return; /* no numeric column has another class */
    }
}

/* 1 when an element of a floating class is NaN. */
static bool tembra_is_nan(const unsigned char *element, size_t size)
{
    if (size == 4) {
        float v;
        memcpy(&v, element, 4);
        return isnan(v);
    }
    double v;
    memcpy(&v, element, 8);
    return isnan(v);
}

/* What a column read holds while its rows come in. */
struct tembra_column_target {
    tembra_made_array *values;
    tembra_made_array *nulls;  /* NULL for a column that holds none */
    size_t total_rows;
};

/* The bytes of `count` rows of an ASCII table from `first`, whole.
 * ffgtbb: fits_read_tblbytes. */
static int tembra_read_ascii_rows(fitsfile *file, const tembra_table &table, LONGLONG first, size_t count,
                                  std::vector<unsigned char> &rows, int *status)
{
    rows.resize((size_t)table.row_bytes * count);
    return ffgtbb(file, first, 1, (LONGLONG)rows.size(), rows.data(), status);
}

/* An ASCII integer field, without its outer blanks, as a number: blank
 * reads 0; 0 when it is no integer that a long long holds. */
static int tembra_parse_wide_integer(const std::string &field, long long *value)
{
    *value = 0;
    if (field.empty())
        return 1;
    char *end = NULL;
    errno = 0;
    *value = strtoll(field.c_str(), &end, 10);
    return errno == 0 && *end == '\0';
}

/* Reads the run of rows of an ASCII integer column too wide for the
 * doubles CFITSIO converts its fields through (more than 15 digits),
 * parsing each field as an integer. BAD_C2I for a field that is none. */
static void tembra_read_wide_integers(const tembra_table &table, const tembra_column_plan &column,
                                      const tembra_row_run &run, tembra_column_target &target, int *status)
{
    const LONGLONG first = run.first;
    const size_t count = run.count;
    const size_t at = run.at;
    std::vector<unsigned char> rows;
    if (tembra_read_ascii_rows(table.file.get(), table, first, count, rows, status))
        return;
    std::string tnull = column.tnull_text;
    tnull.erase(0, tnull.find_first_not_of(' '));
    tnull.erase(tnull.find_last_not_of(' ') + 1);
    long long *values = (long long *)target.values->data;
    for (size_t i = 0; i < count; i++) {
        std::string field((const char *)&rows[i * (size_t)table.row_bytes + (size_t)column.tbcol - 1],
                          (size_t)column.width);
        field.erase(0, field.find_first_not_of(' '));
        field.erase(field.find_last_not_of(' ') + 1);
        const bool is_null = column.has_tnull && field == tnull;
        long long value = 0;
        if (!is_null && !tembra_parse_wide_integer(field, &value)) {
            *status = BAD_C2I;
            return;
        }
        memcpy(&values[at + i], &value, sizeof value);
        if (target.nulls)
            target.nulls->data[at + i] = is_null;
    }
}

/* Reads a run of rows of a fixed-width column: its `count` rows from
 * `first` into the result from its row `at`. ffgcv: fits_read_col; ffgcf:
 * fits_read_colnull; ffgcfl: fits_read_colnull_log. */
static void tembra_read_fixed_rows(const tembra_table &table, const tembra_column_plan &column,
                                   const tembra_read_as &as, const tembra_row_run &run, tembra_column_target &target,
                                   int *status)
{
    const LONGLONG first = run.first;
    const size_t count = run.count;
    const size_t at = run.at;
    fitsfile *file = table.file.get();
    const size_t elements = tembra_row_elements(column);
    const size_t n = target.total_rows;
    const size_t parts = as.kind == TEMBRA_MADE_COMPLEX ? 2 : 1;
    const size_t part = as.element_size;
    const LONGLONG stored = (LONGLONG)(count * elements);
    std::vector<unsigned char> buffer;
    std::vector<char> null_flags;
    unsigned char *values = target.values->data;
    unsigned char *nulls = target.nulls ? target.nulls->data : NULL;
    int any = 0;

    if (column.typecode == TBIT) {
        const size_t row_bytes = (size_t)(column.repeat + 7) / 8;
        buffer.resize(count * row_bytes);
        if (ffgcv(file, TBYTE, column.number, first, 1, (LONGLONG)buffer.size(), NULL, buffer.data(), &any, status))
            return;
        for (size_t i = 0; i < count; i++)
            for (size_t j = 0; j < elements; j++)
                values[at + i + n * j] = (buffer[i * row_bytes + j / 8] >> (7 - j % 8)) & 1;
        return;
    }
    if (column.typecode == TSTRING) {
        buffer.resize(count * elements);
        if (column.ascii) {
            std::vector<unsigned char> rows;
            if (tembra_read_ascii_rows(file, table, first, count, rows, status))
                return;
            for (size_t i = 0; i < count; i++)
                memcpy(&buffer[i * elements], &rows[i * (size_t)table.row_bytes + (size_t)column.tbcol - 1], elements);
        } else if (ffgcv(file, TBYTE, column.number, first, 1, stored, NULL, buffer.data(), &any, status)) {
            return;
        }
        tembra_blank_after_nul(buffer.data(), buffer.size(), (size_t)column.dims[0]);
        for (size_t i = 0; i < count; i++) {
            for (size_t j = 0; j < elements; j++)
                values[at + i + n * j] = buffer[i * elements + j];
            if (nulls) {
                std::string field((const char *)&buffer[i * elements], elements);
                std::string tnull = column.tnull_text;
                field.erase(field.find_last_not_of(' ') + 1);
                tnull.erase(tnull.find_last_not_of(' ') + 1);
                nulls[at + i] = field == tnull;
            }
        }
        return;
    }
    if (column.ascii && as.class_id == TEMBRA_DATA_INT64 && column.width > 15) {
        tembra_read_wide_integers(table, column, run, target, status);
        return;
    }
    buffer.resize((size_t)stored * part * parts);
    if (as.nullable && (column.typecode == TLOGICAL || column.has_tnull))
        null_flags.assign((size_t)stored, 0);
    if (column.typecode == TLOGICAL) {
        ffgcfl(file, column.number, first, 1, stored, (char *)buffer.data(), null_flags.data(), &any, status);
    } else if (!null_flags.empty()) {
        ffgcf(file, as.datatype, column.number, first, 1, stored, buffer.data(), null_flags.data(), &any, status);
    } else {
        ffgcv(file, as.datatype, column.number, first, 1, stored, NULL, buffer.data(), &any, status);
    }
    if (*status)
        return;
    unsigned char null_value[8] = {0};
    if (!null_flags.empty() && column.typecode != TLOGICAL)
        tembra_null_value(column, as, null_value);
    const size_t total = target.values->count();
    const bool floating = as.kind != TEMBRA_MADE_LOGICAL &&
                          (as.class_id == TEMBRA_DATA_SINGLE || as.class_id == TEMBRA_DATA_DOUBLE);
    for (size_t i = 0; i < count; i++) {
        for (size_t j = 0; j < elements; j++) {
            const size_t from = i * elements + j;
            const size_t to = at + i + n * j;
            const bool is_null = !null_flags.empty() && null_flags[from];
            if (is_null && column.typecode != TLOGICAL)
                memcpy(&buffer[from * part * parts], null_value, part);
            for (size_t p = 0; p < parts; p++)
                memcpy(&values[(to + p * total) * part], &buffer[(from * parts + p) * part], part);
            if (nulls) {
                bool marked = is_null;
                for (size_t p = 0; !marked && floating && p < parts; p++)
                    marked = tembra_is_nan(&buffer[(from * parts + p) * part], part);
                nulls[to] = marked;
            }
        }
    }
}

/* The bytes one element of a variable-length column takes in the heap;
 * of bits, 0 (they are counted apart). */
static size_t tembra_heap_element_bytes(int typecode)
{
    switch (typecode) {
    case TSHORT: return 2;
    case TLONG:
    case TINT:
    case TFLOAT: return 4;
    case TLONGLONG:
    case TDOUBLE:
    case TCOMPLEX: return 8;
    case TDBLCOMPLEX: return 16;
    case TBIT: return 0;
    default: return 1;
    }
}

/* Reads row `row` of a variable-length column into `cell`, a 1xL array,
 * after checking that its array lies in the heap. ffgdesll:
 * fits_read_descriptll; ffgcx: fits_read_col_bit. */
static void tembra_read_variable_row(const tembra_table &table, const tembra_column_plan &column,
                                     const tembra_read_as &as, LONGLONG row, tembra_made_array *cell,
                                     tembra_failure *failure)
{
    fitsfile *file = table.file.get();
    int status = 0;
    LONGLONG length = 0, offset = 0;
    if (ffgdesll(file, column.number, row, &length, &offset, &status)) {
        tembra_report_status(TEMBRA_SITE_TABLE_READ, status, failure);
        return;
    }
    const size_t element = tembra_heap_element_bytes(column.typecode);
    LONGLONG bytes = 0;
    if (length < 0 || offset < 0 ||
        (element ? __builtin_mul_overflow(length, (LONGLONG)element, &bytes) : (bytes = (length + 7) / 8, false)) ||
        bytes > table.heap_bytes - offset || (size_t)length > SIZE_MAX / 16) {
        tembra_fail(failure, TEMBRA_SITE_TABLE_DESCRIPTOR, tembra_line_count(row), column.number);
        return;
    }
    const size_t count = (size_t)length;
    const size_t parts = as.kind == TEMBRA_MADE_COMPLEX ? 2 : 1;
    cell->kind = as.kind;
    cell->class_id = as.class_id;
    cell->dims = {1, count};
    cell->bytes.resize(count * as.element_size * parts);
    cell->data = cell->bytes.data();
    if (count == 0)
        return;
    std::vector<unsigned char> buffer(count * as.element_size * parts);
    int any = 0;
    if (column.typecode == TBIT) {
        ffgcx(file, column.number, row, 1, length, (char *)buffer.data(), &status);
    } else if (column.typecode == TLOGICAL) {
        std::vector<char> flags(count);
        ffgcfl(file, column.number, row, 1, length, (char *)buffer.data(), flags.data(), &any, &status);
    } else {
        ffgcv(file, as.datatype, column.number, row, 1, length, NULL, buffer.data(), &any, &status);
    }
    if (status) {
        tembra_report_status(TEMBRA_SITE_TABLE_READ, status, failure);
        return;
    }
    if (column.typecode == TSTRING)
        tembra_blank_after_nul(buffer.data(), count, count);
    if (parts == 1) {
        cell->bytes = std::move(buffer);
        cell->data = cell->bytes.data();
        return;
    }
    const size_t part = as.element_size;
    for (size_t k = 0; k < count; k++)
        for (size_t p = 0; p < parts; p++)
            memcpy(&cell->bytes[(k + p * count) * part], &buffer[(k * parts + p) * part], part);
    cell->data = cell->bytes.data();
}

/* An array of a kind and class, of these dimensions: in storage from
 * `storage` where it gives some (never zeroed: the read writes every
 * element), else in its own bytes. */
static void tembra_shape(tembra_made_array *array, tembra_made_kind kind, tembra_data_class class_id, size_t element_size,
                         const std::vector<size_t> &dims, tembra_column_storage *storage = NULL)
{
    array->kind = kind;
    array->class_id = class_id;
    array->dims = dims;
    if (array->dims.size() < 2)
        array->dims.resize(2, 1);
    const size_t count = array->count();
    if (kind == TEMBRA_MADE_CELL) {
        array->cells.resize(count);
        return;
    }
    void *data = kind != TEMBRA_MADE_COMPLEX && storage ? storage->allocate(*array) : NULL;
    if (data) {
        array->in_host = true;
        array->data = (unsigned char *)data;
        return;
    }
    const size_t parts = kind == TEMBRA_MADE_COMPLEX ? 2 : 1;
    array->bytes.resize(count * element_size * parts);
    array->data = array->bytes.data();
}

/* *count := the elements of an array of these dimensions; 0 when their
 * bytes would be more than a size holds. */
static int tembra_result_elements(const std::vector<size_t> &dims, size_t *count)
{
    *count = 1;
    for (size_t length : dims) {
        if (!tembra_multiply_size(*count, length, count))
            return 0;
    }
    return *count <= SIZE_MAX / 16;
}

/* What every column of a table read shares: the open table, the rows
 * asked for as runs and their number, the mode, and where the arrays go. */
struct tembra_table_read {
    const tembra_table &table;
    const std::vector<tembra_row_run> &runs;
    size_t total_rows;
    tembra_mode mode;
    tembra_column_storage &storage;
};

/* Reads one column of the rows asked for; only shapes its result with
 * `shape_only`, for the file's bytes to fill (tembra_read_rows_fast). */
static void tembra_read_column(const tembra_table_read &read, const tembra_column_plan &column, bool shape_only,
                               tembra_table_column *result, tembra_failure *failure)
{
    const tembra_table &table = read.table;
    const std::vector<tembra_row_run> &runs = read.runs;
    const size_t total_rows = read.total_rows;
    const tembra_mode mode = read.mode;
    tembra_column_storage &storage = read.storage;
    const tembra_read_as as = tembra_plan_column(column, mode);
    result->name = column.name;
    /* The raw mode reads the stored values. fftscl: fits_set_tscale. */
    int status = 0;
    if (as.unscaled && (column.scale != 1.0 || column.zero != 0.0) &&
        fftscl(table.file.get(), column.number, 1.0, 0.0, &status)) {
        tembra_report_status(TEMBRA_SITE_TABLE_READ, status, failure);
        return;
    }
    if (column.variable) {
        tembra_shape(&result->values, TEMBRA_MADE_CELL, as.class_id, 0, {total_rows, 1});
        for (const tembra_row_run &run : runs)
            for (size_t i = 0; i < run.count && !*failure; i++)
                tembra_read_variable_row(table, column, as, run.first + (LONGLONG)i,
                                         &result->values.cells[run.at + i], failure);
        return;
    }
    std::vector<size_t> dims(1, total_rows);
    for (LONGLONG length : column.dims)
        dims.push_back((size_t)length);
    size_t count = 0;
    if (!tembra_result_elements(dims, &count)) {
        tembra_report_status(TEMBRA_SITE_TABLE_READ, ARRAY_TOO_BIG, failure);
        return;
    }
    tembra_shape(&result->values, as.kind, as.class_id, as.element_size, dims, &storage);
    result->nullable = as.nullable;
    if (as.nullable)
        tembra_shape(&result->nulls, TEMBRA_MADE_LOGICAL, as.class_id, 1, dims, &storage);
    tembra_column_target target = {&result->values, as.nullable ? &result->nulls : NULL, total_rows};
    const size_t elements = tembra_row_elements(column);
    if (elements == 0 || shape_only)
        return;
    const size_t row_bytes = std::max(elements * as.element_size * 2, (size_t)1);
    const size_t chunk = std::max(tembra_chunk_bytes / row_bytes, (size_t)1);
    for (const tembra_row_run &run : runs) {
        for (size_t done = 0; !status && done < run.count; done += chunk) {
            const size_t rows = std::min(chunk, run.count - done);
            const tembra_row_run chunk_run = {run.first + (LONGLONG)done, rows, run.at + done};
            tembra_read_fixed_rows(table, column, as, chunk_run, target, &status);
        }
    }
    if (status)
        tembra_report_status(TEMBRA_SITE_TABLE_READ, status, failure);
}

/* ---- Columns straight from the file's bytes ------------------------------- */

/* How the bytes of a column in a row become its values: as they are but
 * for the byte order (and the top bit of an unsigned or signed-byte
 * convention), or as logical values of T and F, or of bits. */
typedef enum { TEMBRA_FAST_COPY, TEMBRA_FAST_LOGICAL, TEMBRA_FAST_BITS, TEMBRA_FAST_TEXT } tembra_fast_kind;
struct tembra_fast_column {
    tembra_table_column *result = NULL;
    tembra_fast_kind kind = TEMBRA_FAST_COPY;
    size_t offset = 0;        /* of its first byte in a row */
    size_t elements = 0;      /* of a row: values, bits or characters */
    size_t part = 1;          /* bytes of a value (of a part of a complex one) */
    size_t parts = 1;
    uint64_t flip = 0;        /* the top bit of a convention, flipped after the swap */
    bool tnull = false;       /* an integer TNULL marks nulls in the mask */
    long long null_value = 0;
    bool floating = false;    /* NaN marks nulls in the mask */
    size_t string_length = 0; /* TEXT: characters of one string */
};

/* Whether a fixed-width column of a binary table is read from the file's
 * bytes in its plan, and how: logical, bit and text columns, and numbers
 * read in the class of their stored values (raw, or unscaled) or of an
 * unsigned or signed-byte convention. Scaled values are left to CFITSIO.
 * Its first byte in a row is CFITSIO's. */
static bool tembra_plan_fast_column(const tembra_table &table, const tembra_column_plan &column,
                                    const tembra_read_as &as, tembra_fast_column *fast)
{
    if (column.ascii || column.variable)
        return false;
    fast->offset = (size_t)table.file->Fptr->tableptr[column.number - 1].tbcol;
    fast->elements = tembra_row_elements(column);
    switch (column.typecode) {
    case TLOGICAL: fast->kind = TEMBRA_FAST_LOGICAL; return true;
    case TBIT: fast->kind = TEMBRA_FAST_BITS; fast->elements = (size_t)column.repeat; return true;
    case TSTRING: fast->kind = TEMBRA_FAST_TEXT; fast->string_length = (size_t)column.dims[0]; return true;
    default: break;
    }
    const bool unscaled = as.unscaled || (column.scale == 1.0 && column.zero == 0.0);
    const bool shifted = !unscaled && column.scale == 1.0 && column.zero != 0.0 && as.class_id != TEMBRA_DATA_SINGLE &&
                         as.class_id != TEMBRA_DATA_DOUBLE;
    if (!unscaled && !shifted)
        return false;
    fast->parts = as.kind == TEMBRA_MADE_COMPLEX ? 2 : 1;
    fast->part = as.element_size;
    if (shifted)
        fast->flip = 1ULL << (8 * fast->part - 1);
    fast->tnull = column.has_tnull;
    fast->null_value = column.tnull;
    fast->floating = as.class_id == TEMBRA_DATA_SINGLE || as.class_id == TEMBRA_DATA_DOUBLE;
    return true;
}

/* A big-endian value of `size` bytes, its top bits as they are stored. */
static inline uint64_t tembra_stored_value(const unsigned char *bytes, size_t size)
{
    switch (size) {
    case 1: return bytes[0];
    case 2: { uint16_t v; memcpy(&v, bytes, 2); return __builtin_bswap16(v); }
    case 4: { uint32_t v; memcpy(&v, bytes, 4); return __builtin_bswap32(v); }
    default: { uint64_t v; memcpy(&v, bytes, 8); return __builtin_bswap64(v); }
    }
}

/* The stored value as a signed integer of its size. */
static inline long long tembra_signed_value(uint64_t value, size_t size)
{
    switch (size) {
    case 1: return (long long)(uint8_t)value; /* B is unsigned */
    case 2: return (int16_t)value;
    case 4: return (int32_t)value;
    default: return (long long)value;
    }
}

static inline bool tembra_nan_bits(uint64_t value, size_t size)
{
    if (size == 4)
        return (value & 0x7f800000u) == 0x7f800000u && (value & 0x007fffffu) != 0;
    return (value & 0x7ff0000000000000ull) == 0x7ff0000000000000ull && (value & 0x000fffffffffffffull) != 0;
}

/* Puts `count` rows of the row bytes into the results from their row `at`:
 * element by element of a row, each down the rows, so that the result is
 * written in its own order; a block of rows at a time, which stays in the
 * processor's cache while its elements are taken out. */
static void tembra_split_block(const unsigned char *rows, size_t row_bytes, size_t count, size_t at,
                               size_t total_rows, const std::vector<tembra_fast_column> &columns)
{
    for (const tembra_fast_column &column : columns) {
        unsigned char *values = column.result->values.data;
        unsigned char *nulls = column.result->nullable ? column.result->nulls.data : NULL;
        const size_t total = column.result->values.count();
        const unsigned char *first = rows + column.offset;
        for (size_t j = 0; j < column.elements; j++) {
            unsigned char *to = values + at + total_rows * j;
            switch (column.kind) {
            case TEMBRA_FAST_LOGICAL:
                for (size_t i = 0; i < count; i++) {
                    const unsigned char stored = first[i * row_bytes + j];
                    to[i] = stored == 'T';
                    nulls[at + total_rows * j + i] = stored == 0;
                }
                break;
            case TEMBRA_FAST_BITS:
                for (size_t i = 0; i < count; i++)
                    to[i] = (first[i * row_bytes + j / 8] >> (7 - j % 8)) & 1;
                break;
            case TEMBRA_FAST_TEXT:
                for (size_t i = 0; i < count; i++)
                    to[i] = first[i * row_bytes + j];
                break;
            default:
                for (size_t i = 0; i < count; i++) {
                    const size_t index = at + i + total_rows * j;
                    bool is_null = false;
                    for (size_t p = 0; p < column.parts; p++) {
                        const uint64_t stored =
                            tembra_stored_value(first + i * row_bytes + (j * column.parts + p) * column.part, column.part);
                        is_null = is_null || (column.floating && tembra_nan_bits(stored, column.part)) ||
                                  (column.tnull && tembra_signed_value(stored, column.part) == column.null_value);
                        const uint64_t value = stored ^ column.flip;
                        memcpy(values + (index + p * total) * column.part, &value, column.part);
                    }
                    if (nulls)
                        nulls[index] = is_null;
                }
                break;
            }
        }
        if (column.kind != TEMBRA_FAST_TEXT)
            continue;
        /* Strings holding a NUL: blanks from it on, row by row. */
        for (size_t i = 0; i < count; i++) {
            const unsigned char *row = first + i * row_bytes;
            if (!memchr(row, 0, column.elements))
                continue;
            for (size_t start = 0; start < column.elements; start += column.string_length) {
                const unsigned char *nul = (const unsigned char *)memchr(row + start, 0, column.string_length);
                for (size_t j = nul ? (size_t)(nul - row) : start + column.string_length;
                     j < start + column.string_length; j++)
                    values[at + i + total_rows * j] = ' ';
            }
        }
    }
}

static void tembra_split_rows(const unsigned char *rows, size_t row_bytes, size_t count, size_t at,
                              size_t total_rows, const std::vector<tembra_fast_column> &columns)
{
    const size_t block = std::max((size_t)16384 / std::max(row_bytes, (size_t)1), (size_t)1);
    for (size_t done = 0; done < count; done += block)
        tembra_split_block(rows + done * row_bytes, row_bytes, std::min(block, count - done), at + done, total_rows,
                           columns);
}

/* The most threads a table read uses. */
static const int tembra_table_threads = 16;

/* Reads the rows of the runs from the file's bytes, through `fd` (the
 * lock's descriptor), in chunks of whole rows on up to 16 threads, and
 * puts each column's values into its result. */
static void tembra_read_rows_fast(const tembra_table &table, int fd, const std::vector<tembra_row_run> &runs,
                                  size_t total_rows, const std::vector<tembra_fast_column> &columns,
                                  tembra_failure *failure)
{
    fitsfile *file = table.file.get();
    int status = 0;
    LONGLONG header_start = 0, data_start = 0, data_end = 0;
    if (ffghadll(file, &header_start, &data_start, &data_end, &status)) {
        tembra_report_status(TEMBRA_SITE_TABLE_READ, status, failure);
        return;
    }
    const size_t row_bytes = (size_t)table.row_bytes;
    const size_t chunk_rows = std::max(tembra_chunk_bytes / std::max(row_bytes, (size_t)1), (size_t)1);
    std::vector<tembra_row_run> chunks;
    for (const tembra_row_run &run : runs)
        for (size_t done = 0; done < run.count; done += chunk_rows)
            chunks.push_back({run.first + (LONGLONG)done, std::min(chunk_rows, run.count - done), run.at + done});
    const size_t bytes = total_rows * row_bytes;
    int threads = (int)std::min<size_t>(std::min<size_t>(tembra_table_threads, std::thread::hardware_concurrency()),
                                        chunks.size());
    if (bytes < (size_t)1 << 22)
        threads = 1;
    threads = std::max(threads, 1);
    const int read = tembra_on_threads(threads, [&](int t) {
        std::vector<unsigned char> buffer;
        try {
            buffer.resize(std::min(chunk_rows, total_rows) * row_bytes);
        } catch (const std::bad_alloc &) {
            return 0;
        }
        const size_t begin = chunks.size() * (size_t)t / (size_t)threads;
        const size_t end = chunks.size() * (size_t)(t + 1) / (size_t)threads;
        for (size_t k = begin; k < end; k++) {
            const tembra_row_run &chunk = chunks[k];
            const off_t offset = (off_t)(data_start + (chunk.first - 1) * (LONGLONG)row_bytes);
            if (!tembra_pread_all(fd, buffer.data(), chunk.count * row_bytes, offset))
                return 0;
            tembra_split_rows(buffer.data(), row_bytes, chunk.count, chunk.at, total_rows, columns);
        }
        return 1;
    });
    if (!read)
        tembra_report_status(TEMBRA_SITE_TABLE_READ, READ_ERROR, failure);
}

std::vector<tembra_table_column> tembra_read_table(const tembra_name &name, const tembra_file_lock &lock,
                                                   const tembra_column_request &request,
                                                   tembra_column_storage &storage, tembra_failure *failure)
{
    std::vector<tembra_table_column> columns;
    tembra_table table = tembra_open_table(name, lock, failure);
    const std::vector<size_t> chosen = tembra_select_columns(table, request, name.given.c_str(), failure);
    size_t total_rows = 0;
    const std::vector<tembra_row_run> runs = tembra_select_rows(table, request, &total_rows, failure);
    if (*failure)
        return columns;
    const tembra_mode mode = request.mode == TEMBRA_MODE_RAW ? TEMBRA_MODE_RAW : TEMBRA_MODE_PHYSICAL;
    const bool bytes_readable = !table.ascii && lock.descriptor() >= 0 && table.row_bytes > 0 &&
                                (name.plain || name.given == name.path + "[" + name.extension + "]");
    const tembra_table_read read = {table, runs, total_rows, mode, storage};
    try {
        columns.resize(chosen.size());
        std::vector<tembra_fast_column> fast;
        for (size_t k = 0; k < chosen.size() && !*failure; k++) {
            const tembra_column_plan &column = table.columns[chosen[k]];
            tembra_fast_column plan;
            const bool from_bytes =
                bytes_readable && tembra_plan_fast_column(table, column, tembra_plan_column(column, mode), &plan);
            tembra_read_column(read, column, from_bytes, &columns[k], failure);
            if (from_bytes && !*failure) {
                plan.result = &columns[k];
                fast.push_back(plan);
            }
        }
        if (!*failure && !fast.empty())
            tembra_read_rows_fast(table, lock.descriptor(), runs, total_rows, fast, failure);
    } catch (const std::bad_alloc &) {
        tembra_report_status(TEMBRA_SITE_TABLE_READ, MEMORY_ALLOCATION, failure);
    }
    int status = tembra_close_fits(std::move(table.file), 0);
    if (status && !*failure)
        tembra_report_status(TEMBRA_SITE_READ_CLOSE, status, failure);
    if (*failure)
        columns.clear();
    return columns;
}

std::vector<tembra_column_info> tembra_describe_table(const tembra_name &name, const tembra_file_lock &lock,
                                                      tembra_failure *failure)
{
    std::vector<tembra_column_info> infos;
    tembra_table table = tembra_open_table(name, lock, failure);
    if (*failure)
        return infos;
    for (const tembra_column_plan &column : table.columns) {
        tembra_column_info info;
        info.number = column.number;
        info.name = column.name;
        info.tform = column.tform;
        info.physical_class = tembra_class_name(column, TEMBRA_MODE_PHYSICAL);
        info.raw_class = tembra_class_name(column, TEMBRA_MODE_RAW);
        info.repeat = (double)column.repeat;
        for (LONGLONG length : column.dims)
            info.dimensions.push_back((double)length);
        info.unit = column.unit;
        info.has_tnull = column.has_tnull;
        info.tnull = column.tnull;
        info.tnull_text = column.tnull_text;
        info.ascii = column.ascii;
        info.tscal = column.scale;
        info.tzero = column.zero;
        info.variable = column.variable;
        infos.push_back(info);
    }
    int status = tembra_close_fits(std::move(table.file), 0);
    if (status)
        tembra_report_status(TEMBRA_SITE_READ_CLOSE, status, failure);
    return infos;
}

/* The dimensions of a row's value as "4x3"; "var" for a variable-length
 * column. */
static std::string tembra_dimensions_text(const tembra_column_info &column)
{
    if (column.variable)
        return "var";
    std::string text;
    for (double length : column.dimensions)
        text += (text.empty() ? "" : "x") + std::to_string((long long)length);
    return text;
}

std::vector<std::string> tembra_column_lines(const std::vector<tembra_column_info> &columns)
{
    std::vector<std::string> lines;
    char line[512];
    snprintf(line, sizeof line, "%4s  %-16s %-10s %-8s %-8s %-8s %s\n", "#", "name", "TFORM", "class", "raw",
             "size", "unit");
    lines.push_back(line);
    for (const tembra_column_info &column : columns) {
        snprintf(line, sizeof line, "%4d  %-16s %-10s %-8s %-8s %-8s %s\n", column.number, column.name.c_str(),
                 column.tform.c_str(), column.physical_class.c_str(), column.raw_class.c_str(),
                 tembra_dimensions_text(column).c_str(), column.unit.c_str());
        lines.push_back(line);
    }
    return lines;
}
