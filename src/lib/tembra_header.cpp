/*
 * The primary header: reading its cards into a struct, writing struct fields
 * as keywords, deleting a keyword.
 */
#include "tembra.h"

#include <algorithm>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <strings.h>
#include <unistd.h>
#include <vector>

// Moves the primary header between a FITS file and a host struct. For reading, the cards are
// parsed into a tembra_header that the caller must free, and tembra_adapt_fheader then turns it
// into a struct with one field for each distinct name. For writing, tembra_write_header opens or
// creates the file, writes the fields one by one and closes it. The functions share the `failure`
// text: once it is set, later steps do no file work, so they can be called in sequence and checked
// at the end. A failed read returns NULL, with the file closed and nothing left to free.
tembra_header *tembra_read_header(const char *filename, const char **failure)
{
    if (*failure || tembra_refuse_name(filename, 0, 1, "Unable to open FITS file.", failure))
        return NULL;
    fitsfile *file = NULL;
    int status = 0;
    int count = 0;

    if (ffopen(&file, filename, READONLY, &status)) {
        tembra_report_status(1, status, "Unable to open FITS file.", failure);
        return NULL;
    }
    if (ffghsp(file, &count, NULL, &status)) {
        tembra_report_status(2, status, "Could not access header.", failure);
        tembra_close_quietly(file);
        return NULL;
    }

    tembra_header *header = (tembra_header *)calloc(1, sizeof *header);
    // At least one slot is requested because malloc(0) may return NULL, which would look like
    // exhausted memory. calloc leaves `count` at 0, the state the filling loop starts from.
    if (header)
        header->records = (tembra_record **)malloc((count > 0 ? count : 1) * sizeof(tembra_record *));
    if (!header || !header->records) {
        tembra_report_status(2, MEMORY_ALLOCATION, "Could not access header.", failure);
        free(header);
        tembra_close_quietly(file);
        return NULL;
    }

    /* Kept records are stored densely, so the array holds exactly them.
     * Skipped cards are told apart before parsing, since the parser also
     * answers NULL when it runs out of memory. */
    char card[FLEN_CARD];
    // CFITSIO numbers cards from 1, and `count` leaves out the END card. `status` is 0 at the
    // start of each pass because any error returns from the loop body.
    for (int n = 1; n <= count; n++) {
        if (ffgrec(file, n, card, &status) == 0 && !tembra_ignore_card(card)) {
            tembra_record *record = tembra_parse_card(card);
            if (!record)
                status = MEMORY_ALLOCATION;
            else
                header->records[header->count++] = record;
        }
        if (status) {
            tembra_report_status(3, status, "Could not access header.", failure);
            // `count` covers just the records stored so far, so a partly filled header is freed
            // correctly.
            tembra_free_header(header);
            tembra_close_quietly(file);
            return NULL;
        }
    }

    // A failed close discards the header as well, so a non-NULL result means that the whole read
    // succeeded.
    if (ffclos(file, &status)) {
        tembra_report_status(4, status, "Could not close file.", failure);
        tembra_free_header(header);
        return NULL;
    }
    return header;
}

// Chooses the host class from the form of the value text, since a card carries no type. The result
// is a new array, independent of the record.
mxArray *tembra_adapt_frecord(const tembra_record *record)
{
    const char *value = record->value;
    size_t start;
    size_t length;
    switch (tembra_classify_value(value, &start, &length)) {
    case TEMBRA_VALUE_EMPTY:
        return mxCreateDoubleScalar(0.0);
    case TEMBRA_VALUE_STRING: {
        // The range ends before the closing quote and padding, so it has no NUL of its own and is
        // copied first. For 'M31     ' the range starts at 1 with length 3, giving M31.
        std::string text(value + start, length);
        return mxCreateString(text.c_str());
    }
    case TEMBRA_VALUE_TRUE:
        return mxCreateLogicalScalar(true);
    case TEMBRA_VALUE_FALSE:
        return mxCreateLogicalScalar(false);
    case TEMBRA_VALUE_REAL:
        return mxCreateDoubleScalar(strtod(value, NULL));
    // Integer here means a numeric start without a decimal point, so 1E5 also arrives and becomes
    // int32 100000. Reading through double lets large values saturate: 3000000000 becomes
    // 2147483647.
    case TEMBRA_VALUE_INTEGER: {
        const mwSize scalar[2] = {1, 1};
        mxArray *integer = mxCreateNumericArray(2, scalar, mxINT32_CLASS, mxREAL);
        *(int *)mxGetData(integer) = tembra_to_int32(strtod(value, NULL));
        return integer;
    }
    // Unquoted text of any other form is kept as it stands; +5 lands here because a leading plus
    // is not taken as a number.
    default:
        return mxCreateString(value);
    }
}

mxArray *tembra_adapt_fheader(const tembra_header *header)
{
    /* A struct holds each name once. Where cards share a name, the field
     * takes the first card's value, as CFITSIO's keyword look-up finds it. */
    std::vector<int> order((size_t)header->count);
    for (int i = 0; i < header->count; i++)
        order[(size_t)i] = i;
    // The sort must be stable: equal names then stay in card order, and the first of each run is
    // the earliest card. Names A, B, A give the order 0, 2, 1, which marks cards 0 and 1.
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
    // This pass follows card order, not sorted order, so the struct's fields appear as in the
    // file. `names` and `kept` grow together, which lets one index serve both below.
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

// Tests every dimension, so a 1x1x1 array passes while an empty array, having a zero extent, does
// not.
int tembra_is_scalar(const mxArray *array)
{
    size_t ndims = mxGetNumberOfDimensions(array);
    const mwSize *dims = mxGetDimensions(array);
    for (size_t k = 0; k < ndims; k++) {
        if (dims[k] != 1)
            return 0;
    }
    return 1;
}

double tembra_get_mscalar(const mxArray *array)
{
    return array ? mxGetScalar(array) : 0.0;
}

/* The header writer never writes END: CFITSIO would write it as a value
 * card and the header would no longer end where it should. */
static int tembra_is_end_keyword(const char *name)
{
    return strcasecmp(name, "END") == 0;
}

/* Writes one text field in CFITSIO's long-string form. */
static void tembra_write_text_field(fitsfile *file, const char *name, const mxArray *value, int *status)
{
    // One extra byte for the terminating NUL. The element count covers all rows, so a char matrix
    // is taken whole, column by column.
    size_t length = mxGetNumberOfElements(value) + 1;
    char *buffer = (char *)calloc(length, 1);
    if (!buffer) {
        *status = MEMORY_ALLOCATION;
        return;
    }
    *status = mxGetString(value, buffer, (mwSize)length);
    // If the copy failed, `status` is already nonzero and CFITSIO returns without writing. The
    // NULL comment keeps the comment of an existing keyword.
    ffukls(file, name, buffer, NULL, status);
    free(buffer);
}

/* Writes one scalar field with the CFITSIO datatype of its host class.
 * Returns 0 when the class has no keyword datatype. */
static int tembra_write_scalar_field(fitsfile *file, const char *name, const mxArray *value, int *status)
{
    double scalar = tembra_get_mscalar(value);
    // ffuky takes an untyped pointer and reads it according to `datatype`, so each case must set
    // the member matching its code. TLOGICAL and TINT both read an int and share one member.
    union {
        int logical_or_int;
        double real;
        float single;
        signed char int8;
        unsigned char uint8;
        short int16;
        unsigned short uint16;
        unsigned int uint32;
    } converted;
    int datatype;
    switch (mxGetClassID(value)) {
    case mxLOGICAL_CLASS: converted.logical_or_int = (int)scalar; datatype = TLOGICAL; break;
    case mxDOUBLE_CLASS: converted.real = scalar; datatype = TDOUBLE; break;
    case mxSINGLE_CLASS: converted.single = (float)scalar; datatype = TFLOAT; break;
    case mxINT8_CLASS: converted.int8 = (signed char)(int)scalar; datatype = TSBYTE; break;
    case mxUINT8_CLASS: converted.uint8 = (unsigned char)(int)scalar; datatype = TBYTE; break;
    case mxINT16_CLASS: converted.int16 = (short)(int)scalar; datatype = TSHORT; break;
    case mxUINT16_CLASS: converted.uint16 = (unsigned short)(int)scalar; datatype = TUSHORT; break;
    case mxINT32_CLASS: converted.logical_or_int = (int)scalar; datatype = TINT; break;
    // Values above 2147483647 do not fit an int, so this case converts through long long.
    case mxUINT32_CLASS: converted.uint32 = (unsigned int)(long long)scalar; datatype = TUINT; break;
    default: return 0;
    }
    // Updates the keyword or appends it when absent. A CFITSIO error shows only in `status`; the
    // return value 1 says just that the class was known.
    ffuky(file, datatype, name, &converted, NULL, status);
    return 1;
}

/* Classes whose scalar can be taken without the host raising an error. */
static int tembra_has_scalar_class(const mxArray *value)
{
    return mxIsNumeric(value) || mxIsLogical(value);
}

// Returns the file positioned at its primary header, or NULL with `failure` set. The image
// parameters matter only when the file has to be created; an existing image keeps its shape. The
// caller takes over the open file.
fitsfile *tembra_open_header(const char *filename, int bitpix, int naxis, long *naxes,
                             const char **failure)
{
    if (*failure || tembra_refuse_name(filename, 1, 23, "Could not open file for writing.", failure))
        return NULL;
    fitsfile *file = NULL;
    int status = 0;

    if (access(filename, F_OK) != 0) {
        if (ffinit(&file, filename, &status)) {
            tembra_report_status(20, status, "Could not create new FITS file.", failure);
            return NULL;
        }
        if (ffcrim(file, bitpix, naxis, naxes, &status)) {
            tembra_report_status(21, status, "Could not create an image within the FITS file.", failure);
            tembra_close_quietly(file);
            return NULL;
        }
        // Adds the LONGSTRN keyword announcing the long-string convention, which text fields may
        // need. tembra_ignore_card drops that card again on reading.
        if (ffplsw(file, &status)) {
            tembra_report_status(22, status, "Could not write information to header.", failure);
            tembra_close_quietly(file);
            return NULL;
        }
    } else if (ffopen(&file, filename, READWRITE, &status)) {
        tembra_report_status(23, status, "Could not open file for writing.", failure);
        return NULL;
    }
    // A file name in CFITSIO's extended syntax can open another HDU, so the move to the first one
    // is explicit.
    if (ffmahd(file, 1, NULL, &status)) {
        tembra_report_status(24, status, "Could not access header.", failure);
        tembra_close_quietly(file);
        return NULL;
    }
    return file;
}

// Leaves the file open on success but closes it on failure, so the caller must not use or close it
// once `failure` is set. When opening has already failed, the NULL file is never touched.
void tembra_write_fields(fitsfile *file, const mxArray *header, const char **failure)
{
    if (*failure)
        return;
    int status = 0;
    /* A struct array without elements has no values; the host does not
     * check the element index, so this is decided before any field look-up. */
    int has_element = mxGetNumberOfElements(header) > 0;
    int nfields = mxGetNumberOfFields(header);
    for (int i = 0; i < nfields; i++) {
        const char *name = mxGetFieldNameByNumber(header, i);
        // Structural names are passed over silently, so a struct read from one file can be written
        // to another without altering its dimensions or pixel type.
        if (tembra_forbidden(name) || tembra_is_end_keyword(name))
            continue;
        const mxArray *value = has_element ? mxGetField(header, 0, name) : NULL;
        // Text is tested before scalars, so a single character is written as a string and not as a
        // number.
        if (value && mxIsChar(value)) {
            tembra_write_text_field(file, name, value, &status);
        } else if (value && tembra_is_scalar(value)) {
            // A 1x1 cell or struct passes the scalar test, so the class check must come before the
            // value is fetched. int64 and uint64 pass that check but have no case in the writer,
            // and end here too.
            if (!tembra_has_scalar_class(value) || !tembra_write_scalar_field(file, name, value, &status)) {
                mexPrintf("25 Unsupported data type for header field '%s'.\n", name);
                *failure = "Cannot continue.";
                tembra_close_quietly(file);
                return;
            }
        } else {
            // Reached by arrays, empty values and fields never assigned. This only warns, and the
            // loop goes on with the next field.
            mexPrintf("26 There exists a non-singleton dimension in the value of '%s'. A scalar is "
                      "required. The field will be ignored.\n",
                      name);
            mexWarnMsgTxt("A header field will not be written.");
        }
        // Checked after each field so that the message can name the one that failed.
        if (status) {
            mexPrintf("27 An error occurred: %d\n. Could not write key for field '%s'.", status, name);
            *failure = "Could not write key.";
            tembra_close_quietly(file);
            return;
        }
    }
}

void tembra_write_header(const char *filename, const mxArray *header, const char **failure)
{
    /* A missing file gets a 1x1 image of unsigned bytes. */
    long axes[2] = {1, 1};
    fitsfile *file = tembra_open_header(filename, BYTE_IMG, 2, axes, failure);
    tembra_write_fields(file, header, failure);
    // Nothing is left to close here: either the open failed or tembra_write_fields has closed the
    // file.
    if (*failure)
        return;
    int status = 0;
    if (ffclos(file, &status))
        tembra_report_status(28, status, "Could not close file.", failure);
}

// Works on the primary header of an existing file; unlike the writer, it does not create a missing
// one.
void tembra_delete_keyword(const char *filename, const char *keyword, const char **failure)
{
    if (*failure || tembra_refuse_name(filename, 1, 16, "Could not open file for writing.", failure))
        return;
    fitsfile *file = NULL;
    int status = 0;

    if (ffopen(&file, filename, READWRITE, &status)) {
        tembra_report_status(16, status, "Could not open file for writing.", failure);
        return;
    }
    if (ffmahd(file, 1, NULL, &status)) {
        tembra_report_status(17, status, "Could not access header.", failure);
        tembra_close_quietly(file);
        return;
    }
    // The match ignores case and takes NAXIS as a prefix, so naxis2 is refused as well.
    if (tembra_forbidden(keyword)) {
        mexPrintf("19 It is forbidden to delete the keyword '%s'\n", keyword);
        *failure = "Could not delete keyword.";
        tembra_close_quietly(file);
        return;
    }
    ffdkey(file, keyword, &status);
    // CFITSIO closes the file even when `status` already holds an error, and keeps that error. One
    // check therefore covers both calls, including a keyword that was not found.
    ffclos(file, &status);
    if (status)
        tembra_report_status(18, status, "Could not delete keyword.", failure);
}
