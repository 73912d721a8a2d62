/* colload(filename[, columns[, rows]][, mode]): columns of a FITS table as
 * a struct of one field per column; with two results, also the struct of
 * their null masks. */
#include "tembra_gateway.h"

/* colload(file, cols, rows, mode) and (file, cols, mode): a mode is the
 * fourth argument, or a char third. */
static const tembra_mode_form colload_form = {4, 3, -1, 0};

/* 1 for a full real numeric array: column or row numbers. */
static bool tembra_is_numbers(const tembra_array &array)
{
    return array.data_class <= TEMBRA_DATA_UINT64 && !array.complex && !array.sparse;
}

template <typename Call>
static void colload(Call &call)
{
    tembra_mode mode = call.mode(colload_form);
    call.check_counts(call.inputs() >= 1 && call.inputs() <= 3, "One to three inputs required.", 2);
    const char *filename = call.filename(0);

    tembra_column_request request;
    if (mode != TEMBRA_MODE_DEFAULT)
        request.mode = mode;
    /* A text alone after the name is a mode when it names one; a column of
     * that name is asked for in a cell. */
    const char *text = call.inputs() == 2 && call.is_text(1) ? call.text_row(1) : NULL;
    if (text && tembra_parse_mode(text, &mode)) {
        request.mode = mode;
    } else if (call.inputs() >= 2 && call.texts(1, &request.names)) {
        request.all_columns = false;
        request.by_name = true;
    } else if (call.inputs() >= 2) {
        request.numbers = call.array(1);
        if (!tembra_is_numbers(request.numbers))
            call.refuse(TEMBRA_COLUMNS_REFUSAL);
        /* [] asks for every column. */
        request.all_columns = request.numbers.count() == 0;
    }
    if (call.inputs() == 3) {
        request.rows = call.array(2);
        if (!tembra_is_numbers(request.rows))
            call.refuse(TEMBRA_ROWS_REFUSAL);
        request.all_rows = false;
    }

    const tembra_site *failed;
    {
        tembra_failure failure = call.failure();
        typename Call::column_storage storage;
        const std::vector<tembra_table_column> columns = tembra_colload(filename, request, storage, &failure);
        failed = call.report(failure);
        if (!failed)
            call.return_table(columns, storage);
    }
    call.raise(failed);
}

TEMBRA_GATEWAY(colload)
