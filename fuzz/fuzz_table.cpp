// Feeds arbitrary bytes as a whole FITS file (but gzip files, which the
// file target takes) through the table reader:
// colinfo's description and colload's read of every column, in both
// modes, of the first table and of extensions 1 and 2, whole and for two
// rows. Every array read holds exactly the bytes of its dimensions, and a
// read gives columns without a failure or a failure without columns.
#include "fuzz_host.h"

static size_t element_bytes(const tembra_made_array &array)
{
    if (array.kind == TEMBRA_MADE_LOGICAL || array.kind == TEMBRA_MADE_CHAR)
        return 1;
    const size_t part = tembra_type_of_data(array.class_id)->element_size;
    return array.kind == TEMBRA_MADE_COMPLEX ? 2 * part : part;
}

static void check_array(const tembra_made_array &array, size_t rows)
{
    if (array.dims.size() < 2 || array.dims[0] != rows)
        __builtin_trap();
    if (array.kind == TEMBRA_MADE_CELL) {
        if (array.cells.size() != array.count() || !array.bytes.empty())
            __builtin_trap();
        for (const tembra_made_array &cell : array.cells)
            check_array(cell, 1);
    } else if (array.bytes.size() != array.count() * element_bytes(array)) {
        __builtin_trap();
    }
}

// Columns kept in the core's memory.
class fuzz_column_storage final : public tembra_column_storage {
public:
    void *allocate(const tembra_made_array &) override { return NULL; }
};

static void read_table(const char *name)
{
    tembra_failure failure;
    const std::vector<tembra_column_info> info = tembra_colinfo(name, &failure);
    if (failure && !info.empty())
        __builtin_trap();
    const double two[2] = {1, 2};
    for (tembra_mode mode : {TEMBRA_MODE_PHYSICAL, TEMBRA_MODE_RAW}) {
        for (bool all_rows : {true, false}) {
            tembra_column_request request;
            request.mode = mode;
            request.all_rows = all_rows;
            request.rows.data_class = TEMBRA_DATA_DOUBLE;
            request.rows.dims = {1, 2};
            request.rows.data = two;
            failure = tembra_failure();
            fuzz_column_storage storage;
            const std::vector<tembra_table_column> columns = tembra_colload(name, request, storage, &failure);
            if (failure && !columns.empty())
                __builtin_trap();
            for (const tembra_table_column &column : columns) {
                const size_t rows = column.values.dims.empty() ? 0 : column.values.dims[0];
                if (!all_rows && rows != 2)
                    __builtin_trap();
                check_array(column.values, rows);
                if (column.nullable && column.nulls.dims != column.values.dims)
                    __builtin_trap();
            }
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    /* Gzip files go through the file target. Here, with fifteen opens of
     * each input, CFITSIO's 4 GB reservation for one whose size field
     * reads zero took 30 s an input, and the table reader was hardly
     * fuzzed at all. */
    if (size >= 2 && data[0] == 0x1f && data[1] == 0x8b)
        return 0;
    char path[64];
    if (!tembra_fuzz_write(data, size, path, sizeof path))
        return 0;
    char name[80];
    read_table(path);
    for (int extension = 1; extension <= 2; extension++) {
        snprintf(name, sizeof name, "%s[%d]", path, extension);
        read_table(name);
    }
    unlink(path);
    return 0;
}
