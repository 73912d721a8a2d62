/*
 * The table of failure sites, and the lines and failures made of its rows.
 */
#include "tembra_sites.h"

#include <stdio.h>

/* Some lines and messages read oddly, and are kept exactly as they have
 * always been printed, since scripts match them: 12 fails a read with
 * "Could not close file.", 8 an image description with "Could not open
 * file for reading.", 27 breaks its line before ". Could not write key",
 * 38 prints "beless", 40 "Too many  in" without its word, 46 and 47 run
 * ".It must" together, and 47 says "starting" of the ending pixel. */
static const tembra_site tembra_site_table[] = {
    {TEMBRA_SITE_HEADER_OPEN, 1, "1  An error occurred: %d\n", TEMBRA_PRINTS_NUMBER, "Unable to open FITS file.", TEMBRA_IDENTIFIER("open")},
    {TEMBRA_SITE_HEADER_SIZE, 2, "2  An error occurred: %d\n", TEMBRA_PRINTS_NUMBER, "Could not access header.", TEMBRA_IDENTIFIER("header")},
    {TEMBRA_SITE_HEADER_CARD, 3, "3  An error occurred: %d\n", TEMBRA_PRINTS_NUMBER, "Could not access header.", TEMBRA_IDENTIFIER("header")},
    {TEMBRA_SITE_READ_CLOSE, 4, "4  An error occurred: %d\n", TEMBRA_PRINTS_NUMBER, "Could not close file.", TEMBRA_IDENTIFIER("close")},
    {TEMBRA_SITE_INFO_OPEN, 5, "5  An error occurred: %d\n", TEMBRA_PRINTS_NUMBER, "Could not open file for reading.", TEMBRA_IDENTIFIER("open")},
    {TEMBRA_SITE_INFO_BITPIX, 6, "6  An error occurred: %d\n", TEMBRA_PRINTS_NUMBER, "Could not retrieve BITPIX keyword.", TEMBRA_IDENTIFIER("image")},
    {TEMBRA_SITE_INFO_NAXIS, 7, "7  An error occurred: %d\n", TEMBRA_PRINTS_NUMBER,
     "Could not retrieve NAXIS, total number of dimensions.", TEMBRA_IDENTIFIER("image")},
    {TEMBRA_SITE_INFO_AXES, 8, "8  An error occurred: %d\n", TEMBRA_PRINTS_NUMBER, "Could not open file for reading.", TEMBRA_IDENTIFIER("image")},
    {TEMBRA_SITE_IMAGE_OPEN, 9, "9  An error occurred: %d\n", TEMBRA_PRINTS_NUMBER, "Could not open file for reading.", TEMBRA_IDENTIFIER("open")},
    {TEMBRA_SITE_IMAGE_READ, 12, "12 An error occurred: %d\n", TEMBRA_PRINTS_NUMBER, "Could not close file.", TEMBRA_IDENTIFIER("read")},
    {TEMBRA_SITE_IMAGE_RESIZE, 14, "14 An error occurred: %d\n", TEMBRA_PRINTS_NUMBER, "Could not resize FITS file image.", TEMBRA_IDENTIFIER("resize")},
    {TEMBRA_SITE_IMAGE_WRITE, 15, "15 An error occurred: %d\n", TEMBRA_PRINTS_NUMBER,
     "Could not write the image to the FITS file.", TEMBRA_IDENTIFIER("write")},
    {TEMBRA_SITE_DELETE_OPEN, 16, "16 An error occurred: %d\n", TEMBRA_PRINTS_NUMBER, "Could not open file for writing.", TEMBRA_IDENTIFIER("open")},
    {TEMBRA_SITE_DELETE_KEY, 18, "18 An error occurred: %d\n", TEMBRA_PRINTS_NUMBER, "Could not delete keyword.", TEMBRA_IDENTIFIER("delete")},
    {TEMBRA_SITE_DELETE_FORBIDDEN, 19, "19 It is forbidden to delete the keyword '%s'\n", TEMBRA_PRINTS_NAME,
     "Could not delete keyword.", TEMBRA_IDENTIFIER("forbidden")},
    {TEMBRA_SITE_CREATE_FILE, 20, "20 An error occurred: %d\n", TEMBRA_PRINTS_NUMBER, "Could not create new FITS file.", TEMBRA_IDENTIFIER("create")},
    {TEMBRA_SITE_CREATE_IMAGE, 21, "21 An error occurred: %d\n", TEMBRA_PRINTS_NUMBER,
     "Could not create an image within the FITS file.", TEMBRA_IDENTIFIER("create")},
    {TEMBRA_SITE_CREATE_NOTICE, 22, "22 An error occurred: %d\n", TEMBRA_PRINTS_NUMBER,
     "Could not write information to header.", TEMBRA_IDENTIFIER("create")},
    {TEMBRA_SITE_WRITE_OPEN, 23, "23 An error occurred: %d\n", TEMBRA_PRINTS_NUMBER, "Could not open file for writing.", TEMBRA_IDENTIFIER("open")},
    {TEMBRA_SITE_FIELD_CLASS, 25, "25 Unsupported data type for header field '%s'.\n", TEMBRA_PRINTS_NAME,
     "Cannot continue.", TEMBRA_IDENTIFIER("field")},
    {TEMBRA_SITE_FIELD_NOT_SCALAR, 26,
     "26 There exists a non-singleton dimension in the value of '%s'. A scalar is required. The field will be "
     "ignored.\n",
     TEMBRA_PRINTS_NAME, "A header field will not be written.", TEMBRA_IDENTIFIER("field")},
    {TEMBRA_SITE_FIELD_KEY, 27, "27 An error occurred: %d\n. Could not write key for field '%s'.",
     TEMBRA_PRINTS_NUMBER_NAME, "Could not write key.", TEMBRA_IDENTIFIER("key")},
    {TEMBRA_SITE_HEADER_WRITE_CLOSE, 28, "28 An error occurred: %d\n", TEMBRA_PRINTS_NUMBER, "Could not close file.", TEMBRA_IDENTIFIER("close")},
    {TEMBRA_SITE_IMAGE_CLASS, 32, "32 Unsupported data type for header image.\n", TEMBRA_PRINTS_NOTHING,
     "Cannot continue.", TEMBRA_IDENTIFIER("data")},
    {TEMBRA_SITE_IMAGE_CLASS_STATUS, 32, "32 An error occurred: %d\n", TEMBRA_PRINTS_NUMBER, "Cannot continue.", TEMBRA_IDENTIFIER("data")},
    {TEMBRA_SITE_FIRST_RANGE, 36, "36 Invalid component at index %d of starting pixel: %d\n", TEMBRA_PRINTS_TWO_NUMBERS,
     "Starting coordinate out of range.", TEMBRA_IDENTIFIER("range")},
    {TEMBRA_SITE_LAST_RANGE, 37, "37 Invalid component at index %d of ending pixel: %d\n", TEMBRA_PRINTS_TWO_NUMBERS,
     "Ending coordinate out of range.", TEMBRA_IDENTIFIER("range")},
    {TEMBRA_SITE_BOX_ORDER, 38,
     "38 Component at index %d of starting pixel must beless than or equal to component %d of ending pixel.\n",
     TEMBRA_PRINTS_TWO_NUMBERS, "Invalid subset (hyper)region.", TEMBRA_IDENTIFIER("region")},
    {TEMBRA_SITE_IMAGE_WRITE_CLOSE, 39, "39 An error occurred: %d\n", TEMBRA_PRINTS_NUMBER, "Could not close file.", TEMBRA_IDENTIFIER("close")},
    {TEMBRA_SITE_FIRST_DIMENSIONS, 40, "40 Too many  in your starting pixel coordinate. It must be a 1x%d vector.\n",
     TEMBRA_PRINTS_NUMBER, "Invalid coordinate.", TEMBRA_IDENTIFIER("coordinate")},
    {TEMBRA_SITE_LAST_DIMENSIONS, 41,
     "41 Too many dimensions in your ending pixel coordinate. It must be a 1x%d vector.\n", TEMBRA_PRINTS_NUMBER,
     "Invalid coordinate.", TEMBRA_IDENTIFIER("coordinate")},
    {TEMBRA_SITE_FIRST_ROWS, 42, "42 Too many rows in your starting pixel coordinate. It must be a 1x%d vector.\n",
     TEMBRA_PRINTS_NUMBER, "Invalid coordinate.", TEMBRA_IDENTIFIER("coordinate")},
    {TEMBRA_SITE_LAST_ROWS, 43, "43 Too many rows in your ending pixel coordinate. It must be a 1x%d vector.\n",
     TEMBRA_PRINTS_NUMBER, "Invalid coordinate.", TEMBRA_IDENTIFIER("coordinate")},
    {TEMBRA_SITE_FIRST_TOO_SHORT, 44,
     "44 Not enough values in row vector defining starting pixel coordinate. It must be a 1x%d vector.\n",
     TEMBRA_PRINTS_NUMBER, "Invalid coordinate.", TEMBRA_IDENTIFIER("coordinate")},
    {TEMBRA_SITE_FIRST_TOO_LONG, 45,
     "45 Too many values in row vector defining starting pixel coordinate. It must be a 1x%d vector.\n",
     TEMBRA_PRINTS_NUMBER, "Invalid coordinate.", TEMBRA_IDENTIFIER("coordinate")},
    {TEMBRA_SITE_LAST_TOO_SHORT, 46,
     "46 Not enough values in row vector defining end pixel coordinate.It must be a 1x%d vector.\n",
     TEMBRA_PRINTS_NUMBER, "Invalid coordinate.", TEMBRA_IDENTIFIER("coordinate")},
    {TEMBRA_SITE_LAST_TOO_LONG, 47,
     "47 Too many values in row vector defining starting pixel coordinate.It must be a 1x%d vector.\n",
     TEMBRA_PRINTS_NUMBER, "Invalid coordinate.", TEMBRA_IDENTIFIER("coordinate")},
    {TEMBRA_SITE_COORDINATE_CLASS, 0, "", TEMBRA_PRINTS_NOTHING, "Invalid coordinate.", TEMBRA_IDENTIFIER("coordinate")},
    {TEMBRA_SITE_DATA_CLASS, 51, "51 Unsupported data type for image.\n", TEMBRA_PRINTS_NOTHING, "Cannot continue.", TEMBRA_IDENTIFIER("data")},
    {TEMBRA_SITE_DATA_AXES, 51, "51 An error occurred: %d\n", TEMBRA_PRINTS_NUMBER, "Cannot continue.", TEMBRA_IDENTIFIER("data")},
    {TEMBRA_SITE_READ_BITPIX, 52, "52 Unsupported input BITPIX: %d\n", TEMBRA_PRINTS_NUMBER, "Cannot continue.", TEMBRA_IDENTIFIER("image")},
    {TEMBRA_SITE_HDUS_OPEN, 60, "60 An error occurred: %d\n", TEMBRA_PRINTS_NUMBER, "Could not list the HDUs.", TEMBRA_IDENTIFIER("open")},
    {TEMBRA_SITE_HDUS_READ, 61, "61 An error occurred: %d\n", TEMBRA_PRINTS_NUMBER, "Could not read the HDUs.", TEMBRA_IDENTIFIER("header")},
    {TEMBRA_SITE_JOURNAL_TORN, 62, "62 An error occurred: %d\n", TEMBRA_PRINTS_NUMBER,
     "The file was left half written by a write that was cut off.", TEMBRA_IDENTIFIER("tornFile")},
    /* Tables. */
    {TEMBRA_SITE_TABLE_OPEN, 70, "70 An error occurred: %d\n", TEMBRA_PRINTS_NUMBER, "Could not open the table.", TEMBRA_IDENTIFIER("open")},
    {TEMBRA_SITE_TABLE_COLUMNS, 71, "71 An error occurred: %d\n", TEMBRA_PRINTS_NUMBER,
     "Could not read the columns of the table.", TEMBRA_IDENTIFIER("table")},
    {TEMBRA_SITE_TABLE_READ, 72, "72 An error occurred: %d\n", TEMBRA_PRINTS_NUMBER, "Could not read the table.", TEMBRA_IDENTIFIER("read")},
    {TEMBRA_SITE_TABLE_PAST_END, 73, "73 The rows or the heap of the table end past the end of the file.\n",
     TEMBRA_PRINTS_NOTHING, "The table is damaged or cut short.", TEMBRA_IDENTIFIER("damagedTable")},
    {TEMBRA_SITE_TABLE_DESCRIPTOR, 74, "74 The array of row %d of column %d lies outside the heap.\n",
     TEMBRA_PRINTS_TWO_NUMBERS, "The table is damaged or cut short.", TEMBRA_IDENTIFIER("damagedTable")},
    {TEMBRA_SITE_COLUMN_NAME, 75, "75 The table has no column '%s'.\n", TEMBRA_PRINTS_NAME, "Unknown column.",
     TEMBRA_IDENTIFIER("column")},
    {TEMBRA_SITE_COLUMN_NUMBER, 76, "76 Invalid column number at index %d: the table has %d columns.\n",
     TEMBRA_PRINTS_TWO_NUMBERS, "Invalid column.", TEMBRA_IDENTIFIER("column")},
    {TEMBRA_SITE_ROW_NUMBER, 77, "77 Invalid row number at index %d: the table has %d rows.\n",
     TEMBRA_PRINTS_TWO_NUMBERS, "Invalid row.", TEMBRA_IDENTIFIER("row")},
    /* Tables written. */
    {TEMBRA_SITE_COLUMN_CLASS, 80,
     "80 The field '%s' is no column: a column is a numeric, logical or char array, or a cell column of "
     "numeric or char rows of one class.\n",
     TEMBRA_PRINTS_NAME, "Could not write the table.", TEMBRA_IDENTIFIER("columnClass")},
    {TEMBRA_SITE_COLUMN_ROWS, 81, "81 The field '%s' has another number of rows than the first field.\n",
     TEMBRA_PRINTS_NAME, "Could not write the table.", TEMBRA_IDENTIFIER("columnRows")},
    {TEMBRA_SITE_COLUMN_TTYPE, 82,
     "82 The field name '%s' cannot be a TTYPE: it must be printable ASCII of 1 to 68 characters.\n",
     TEMBRA_PRINTS_NAME, "Could not write the table.", TEMBRA_IDENTIFIER("columnName")},
    {TEMBRA_SITE_TABLE_PRIMARY, 83, "83 A table cannot be the primary HDU of '%s'.\n", TEMBRA_PRINTS_NAME,
     "Could not write the table.", TEMBRA_IDENTIFIER("tablePrimary")},
    {TEMBRA_SITE_TABLE_ON_IMAGE, 84, "84 '%s' selects an image, which a table does not replace.\n", TEMBRA_PRINTS_NAME,
     "Could not write the table.", TEMBRA_IDENTIFIER("tableOnImage")},
    {TEMBRA_SITE_TABLE_CREATE, 85, "85 An error occurred: %d\n", TEMBRA_PRINTS_NUMBER, "Could not create the table.",
     TEMBRA_IDENTIFIER("create")},
    {TEMBRA_SITE_TABLE_WRITE, 86, "86 An error occurred: %d\n", TEMBRA_PRINTS_NUMBER, "Could not write the table.",
     TEMBRA_IDENTIFIER("write")},
    {TEMBRA_SITE_TABLE_WRITE_CLOSE, 87, "87 An error occurred: %d\n", TEMBRA_PRINTS_NUMBER, "Could not close file.",
     TEMBRA_IDENTIFIER("close")},
    {TEMBRA_SITE_ROWS_COLUMN, 88, "88 The table has no column '%s' to write.\n", TEMBRA_PRINTS_NAME,
     "Unknown column.", TEMBRA_IDENTIFIER("column")},
    {TEMBRA_SITE_ROWS_SHAPE, 89, "89 The field '%s' does not hold rows of its column's class and size.\n",
     TEMBRA_PRINTS_NAME, "Could not write the rows.", TEMBRA_IDENTIFIER("columnClass")},
    {TEMBRA_SITE_ROWS_VALUE, 90, "90 A value of the field '%s' does not fit its column.\n", TEMBRA_PRINTS_NAME,
     "Could not write the rows.", TEMBRA_IDENTIFIER("columnValue")},
    {TEMBRA_SITE_ROWS_FIRST, 91, "91 Invalid first row: it must be a whole number from 1 to %d, one past the last of the table's %d rows.\n", TEMBRA_PRINTS_TWO_NUMBERS,
     "Invalid row.", TEMBRA_IDENTIFIER("row")},
    /* A format of the name and of the HDU's type as hduinfo names it,
     * after its article. */
    {TEMBRA_SITE_HINT_NOT_TABLE, 0, "", TEMBRA_PRINTS_NOTHING,
     "'%s' selects %s, not a table: hduinfo lists the HDUs of the file and their types.",
     TEMBRA_IDENTIFIER("notTable")},
    /* A format of the name and of the column names, quoted and separated by commas. */
    {TEMBRA_SITE_HINT_COLUMN_NAMES, 0, "", TEMBRA_PRINTS_NOTHING, "The table of '%s' has the columns %s.",
     TEMBRA_IDENTIFIER("columnNames")},
    {TEMBRA_SITE_HINT_TABLE_EXTENSION, 0, "", TEMBRA_PRINTS_NOTHING,
     "'%s' exists, and its primary HDU cannot hold a table: write the table as an extension, "
     "'[+]' after the file's last HDU or '[N]' in place of table N, or write the file anew with a leading !.",
     TEMBRA_IDENTIFIER("tableExtension")},
    /* Hints: warnings after a failure's line that tell what to do. Their
     * messages are printf formats of a file name, an extension number and
     * the name that reads the extension, of which each uses the first ones. */
    {TEMBRA_SITE_HINT_EXTENSION, 0, "", TEMBRA_PRINTS_NOTHING,
     "'%s' holds no image in its primary HDU; the first image is in extension %d: read it as '%s'.",
     TEMBRA_IDENTIFIER("imageInExtension")},
    {TEMBRA_SITE_HINT_DIRECTORY, 0, "", TEMBRA_PRINTS_NOTHING, "'%s' is a directory, not a FITS file.",
     TEMBRA_IDENTIFIER("isDirectory")},
    {TEMBRA_SITE_HINT_NOT_FITS, 0, "", TEMBRA_PRINTS_NOTHING, "'%s' exists but is not a FITS file.",
     TEMBRA_IDENTIFIER("notFits")},
    /* Also a warning of a read that succeeds. */
    {TEMBRA_SITE_HINT_PHYSICAL, 0, "", TEMBRA_PRINTS_NOTHING,
     "'%s' holds scaled or unsigned values: pixload(file, 'physical') reads them exactly.",
     TEMBRA_IDENTIFIER("physicalValues")},
    /* A format of the name and of the part of it that is refused. */
    {TEMBRA_SITE_HINT_WRITE_NAME, 0, "", TEMBRA_PRINTS_NOTHING,
     "'%s' is not written: the writers write a disk file, or one HDU of it chosen by number or name, "
     "and cannot write through %s.",
     TEMBRA_IDENTIFIER("unwritableName")},
    {TEMBRA_SITE_HINT_NOT_REGULAR, 0, "", TEMBRA_PRINTS_NOTHING,
     "'%s' is the standard input, a pipe, a device or a socket, which would wait for data: "
     "the functions read and write regular files.",
     TEMBRA_IDENTIFIER("notRegularFile")},
    {TEMBRA_SITE_HINT_UNPACKED_SIZE, 0, "", TEMBRA_PRINTS_NOTHING,
     "'%s' is compressed and declares more unpacked bytes than its packed data can hold: the file is damaged, "
     "and was neither read nor written.",
     TEMBRA_IDENTIFIER("damagedCompressed")},
    {TEMBRA_SITE_HINT_INTERRUPTED, 0, "", TEMBRA_PRINTS_NOTHING,
     "The wait for another call's lock on '%s' was interrupted; the file was neither read nor written.",
     TEMBRA_IDENTIFIER("interrupted")},
    /* Formats of the name and of the folder it was looked for in. */
    {TEMBRA_SITE_HINT_NO_SUCH_FILE, 0, "", TEMBRA_PRINTS_NOTHING,
     "'%s' does not exist: the folder '%s' holds no file of that name.", TEMBRA_IDENTIFIER("noSuchFile")},
    {TEMBRA_SITE_HINT_NO_SUCH_FOLDER, 0, "", TEMBRA_PRINTS_NOTHING,
     "'%s' does not exist: there is no folder '%s'.", TEMBRA_IDENTIFIER("noSuchFile")},
    /* Formats of the name and of "reading" or "writing". */
    {TEMBRA_SITE_HINT_PERMISSION, 0, "", TEMBRA_PRINTS_NOTHING,
     "'%s' exists, but its permissions do not let it be opened for %s: see them with ls -l.",
     TEMBRA_IDENTIFIER("permission")},
    /* A format of the name and of the HDUs the file holds. */
    {TEMBRA_SITE_HINT_NO_SUCH_HDU, 0, "", TEMBRA_PRINTS_NOTHING,
     "'%s' selects no HDU of the file, which holds %s: hduinfo lists them.", TEMBRA_IDENTIFIER("noSuchHdu")},
    /* A format of the name and of the HDU's type as hduinfo names it,
     * after its article. */
    {TEMBRA_SITE_HINT_NOT_IMAGE, 0, "", TEMBRA_PRINTS_NOTHING,
     "'%s' selects %s, not an image: hduinfo lists the HDUs of the file and their types.",
     TEMBRA_IDENTIFIER("notImage")},
    /* Also a warning of a read that succeeds. */
    {TEMBRA_SITE_HINT_PHYSICAL_BOX, 0, "", TEMBRA_PRINTS_NOTHING,
     "'%s' holds scaled or unsigned values: pixloadbox(..., 'physical') reads them exactly.",
     TEMBRA_IDENTIFIER("physicalValues")},
    /* A format of the name and of the writer. */
    {TEMBRA_SITE_HINT_PHYSICAL_WRITE, 0, "", TEMBRA_PRINTS_NOTHING,
     "'%s' was not written: %s(..., 'physical') stores the array's values exactly.",
     TEMBRA_IDENTIFIER("physicalValues")},
    {TEMBRA_SITE_HINT_COMPRESSED_IMAGE, 0, "", TEMBRA_PRINTS_NOTHING,
     "'%s' selects a tile-compressed image whose pixels are quantized: compressed anew, its tiles would "
     "change pixels outside the box; nothing was written. Write the whole image with pixstore, which "
     "compresses it as before, or write the box into an uncompressed or losslessly compressed HDU.",
     TEMBRA_IDENTIFIER("compressedImage")},
    {TEMBRA_SITE_HINT_APPEND_NAME, 0, "", TEMBRA_PRINTS_NOTHING,
     "'%s' names an append, which only pixstore, colstore and rowstore write: '[+]' adds a new image or table "
     "extension after the file's last HDU, or rows after the last row of its table. The other functions read "
     "and write an HDU the file holds, chosen by number or name, such as '[1]' or '[SCI]'.",
     TEMBRA_IDENTIFIER("appendName")},
    {TEMBRA_SITE_HINT_CUT_SHORT, 0, "", TEMBRA_PRINTS_NOTHING,
     "'%s' was not written: the file is cut short, ending before the data that the header of its last HDU "
     "declares, which CFITSIO would fill in when it closed the file. fitsverify tells more; a leading ! writes "
     "a file anew.",
     TEMBRA_IDENTIFIER("cutShort")},
    /* A format of the name and of its folder with the room left there. */
    {TEMBRA_SITE_HINT_NO_ROOM, 0, "", TEMBRA_PRINTS_NOTHING,
     "'%s' was not written, and is as it was: the rollback journal or the copy that keeps the file whole "
     "while it is written could not be written beside it, in %s. Free space there (a full disk or quota), "
     "or write the file where there is room.",
     TEMBRA_IDENTIFIER("noRoom")},
    {TEMBRA_SITE_HINT_EXTENSION_LIMIT, 0, "", TEMBRA_PRINTS_NOTHING,
     "'%s' selects an HDU past the 99999 extensions that CFITSIO numbers in a file name: the functions read and "
     "write extensions 1 to 99999 by number.",
     TEMBRA_IDENTIFIER("extensionLimit")},
    /* A warning of a listing that goes on; a format of the name and of the
     * last HDU listed. */
    {TEMBRA_SITE_HINT_LIST_CUT, 0, "", TEMBRA_PRINTS_NOTHING,
     "'%s' holds more after %s than CFITSIO reads as an HDU: the listing ends there, and no function reaches "
     "past it. fitsverify tells what is wrong.",
     TEMBRA_IDENTIFIER("listCut")},
    /* A warning of a write that goes on; a format of the field's name. */
    {TEMBRA_SITE_SCALING_KEPT, 0, "", TEMBRA_PRINTS_NOTHING,
     "The field '%s' was not written: BSCALE, BZERO and BLANK of an image that holds pixels say what its "
     "stored values mean, and changing them would change every pixel. To rescale, write the image anew with "
     "pixstore and the header.",
     TEMBRA_IDENTIFIER("scalingKept")},
    /* Formats of the name and of its journal's. */
    {TEMBRA_SITE_HINT_TORN, 0, "", TEMBRA_PRINTS_NOTHING,
     "'%s' may hold part of a write that was cut off, whose journal '%s' this user cannot put back: it may "
     "not read the journal or write the file. Any call by a user who may write the file and its folder (its "
     "owner) repairs it; until then it is neither read nor written.",
     TEMBRA_IDENTIFIER("tornFile")},
    /* Also a warning of a read that goes on. */
    {TEMBRA_SITE_HINT_FOREIGN_JOURNAL, 0, "", TEMBRA_PRINTS_NOTHING,
     "'%s' has '%s' beside it, in the place of its journal, which is not the journal of an unfinished write "
     "into this file: it was neither applied nor removed. Remove it once you know where it came from; until "
     "then the file is written only where a write needs no journal.",
     TEMBRA_IDENTIFIER("foreignJournal")},
    {TEMBRA_SITE_HINT_JOURNAL_LEFT, 0, "", TEMBRA_PRINTS_NOTHING,
     "'%s' holds its old bytes, but the journal '%s' of a write that was cut off could not be removed: "
     "this user may not write its folder. A call by the file's owner removes it.",
     TEMBRA_IDENTIFIER("journalLeft")},
    {TEMBRA_SITE_HINT_JOURNAL_TAKEN, 0, "", TEMBRA_PRINTS_NOTHING,
     "'%s' was not written: a write in place keeps its journal at '%s', and something that is not its own "
     "is there. Remove it, then write again.",
     TEMBRA_IDENTIFIER("journalTaken")},
};
// The array takes its length from its rows, so dividing its size by that of one row gives their
// number. A site added to the enum without a row, or a row without a site, stops the build here.
// Only the number is compared: two rows that changed places would still pass, and each of the two
// sites would then print the other's text. A new row therefore goes at the same position as its
// name in the enum, because rows are found by position.
static_assert(sizeof tembra_site_table / sizeof tembra_site_table[0] == TEMBRA_SITE_COUNT,
              "one row for every site");

// Hands out the table itself, not a copy: the rows are static and constant, so the pointer stays
// good for the whole run and the caller frees nothing. The count is stored through the pointer
// without a test, so a real variable has to be passed. The rows come in the order of the site ids,
// which is not that of the printed numbers: 32 and 51 each stand on two rows, and the rows that
// print no line carry 0.
const tembra_site *tembra_sites(size_t *count)
{
    *count = TEMBRA_SITE_COUNT;
    return tembra_site_table;
}

/* printf of a row's format with its values, of whatever length. */
template <typename... Values>
static std::string tembra_printf(const char *format, Values... values)
{
    // A first pass with no buffer only measures: snprintf returns the length the whole text would
    // have, without the closing NUL. Because the values are ordinary parameters and not a va_list,
    // they can be used again for the second pass. The compiler cannot check them against a format
    // that comes from the table, so their number, order and types have to fit the row's
    // conversions. Values left over after the last conversion are ignored, which the hints rely
    // on.
    int length = snprintf(NULL, 0, format, values...);
    // A negative length is a formatting error and zero is an empty result. Both come back as an
    // empty string, which a reader of a line's text takes to mean that no text was formatted.
    if (length <= 0)
        return std::string();
    // One byte more than the text, since snprintf counts the NUL in the size it is given and would
    // otherwise drop the last character. The line of site 1 with status 104 measures 26
    // characters, newline included, so the buffer has 27 bytes.
    std::string text((size_t)length + 1, '\0');
    snprintf(&text[0], text.size(), format, values...);
    // Cuts off the NUL that snprintf wrote, which would otherwise count as a character of the
    // string and travel along when it is joined to other text or compared. In the example of 26
    // characters, the 27 bytes shrink back to 26.
    text.resize((size_t)length);
    return text;
}

// Makes the printed line of a failure or warning from the row and the values kept with it. Nothing
// is formatted when the line is recorded, so the values must already be in the slots that the
// row's kind of print reads. The kind and the conversions in the row's format are written
// separately and have to agree: changing a %d to a %s in the table calls for another kind as well.
std::string tembra_format_line(const tembra_line &line)
{
    const tembra_site *site = line.site;
    switch (site->prints) {
    case TEMBRA_PRINTS_NUMBER: return tembra_printf(site->line, line.numbers[0]);
    // The first number fills the first %d and the second the next. Site 76 with 2 and 5 gives "76
    // Invalid column number at index 2: the table has 5 columns."
    case TEMBRA_PRINTS_TWO_NUMBERS: return tembra_printf(site->line, line.numbers[0], line.numbers[1]);
    // The name is passed as a C string because a std::string cannot go through the variable
    // arguments of snprintf.
    case TEMBRA_PRINTS_NAME: return tembra_printf(site->line, line.name.c_str());
    // The number comes before the name, as in the format of site 27. With 104 and EXPTIME it gives
    // "27 An error occurred: 104", a newline, and then ". Could not write key for field
    // 'EXPTIME'." with no newline at the end.
    case TEMBRA_PRINTS_NUMBER_NAME: return tembra_printf(site->line, line.numbers[0], line.name.c_str());
    // Rows that print nothing of the values return their line as it stands, without passing
    // through printf, so a percent sign in such a line would appear exactly as typed. For the hint
    // rows the line is the empty string, and the result is empty too: their words are in the
    // message instead.
    default: return site->line;
    }
}

// The one place where an id becomes a row; failures, warnings and hints are all built on it. The
// numbers and the name are stored whether or not the row prints them, and the text is left empty,
// for the functions that format a message to fill in afterwards. The name has to be a real C
// string, empty if there is none, since a string cannot be assigned from a null pointer.
static tembra_line tembra_make_line(tembra_site_id id, int first, int second, const char *name)
{
    tembra_line line;
    // The id is used directly as an index, with no search and no range check, so only ids below
    // TEMBRA_SITE_COUNT may come here. The index is not the printed number: the row that prints 12
    // is the tenth, at index 9. The line keeps a pointer to the static row, which stays valid
    // however long the line is kept.
    line.site = &tembra_site_table[id];
    line.numbers[0] = first;
    line.numbers[1] = second;
    line.name = name;
    return line;
}

// Records the failure by replacing the whole line that was there, so after several calls the last
// one is what remains. Warnings and hints gathered earlier are left alone. Which of the two
// numbers and the name matter depends on how the row prints: site 74 needs both numbers, site 75
// only the name, and the others may keep their defaults.
void tembra_fail(tembra_failure *failure, tembra_site_id id, int first, int second, const char *name)
{
    failure->failed = tembra_make_line(id, first, second, name);
}

// Records a status as the first number of the failure, which is where the "An error occurred: %d"
// rows look for it. It suits rows that print one number; a row that prints a name would get the
// default one. The status is not tested, so a status of 0 is recorded as a failure as well, and
// the caller has to decide beforehand whether there is one. Note that the failure comes last here,
// unlike in the neighbouring functions.
void tembra_report_status(tembra_site_id id, int status, tembra_failure *failure)
{
    tembra_fail(failure, id, status);
}

// Adds a warning whose message is the row's own, unformatted, and whose line can show the name. It
// suits a site such as 26, whose message "A header field will not be written." has no conversion.
// A row with %s in its message needs one of the formatting variants below, or the reader would see
// the bare %s. Both numbers are 0, so a row that prints numbers would show zeros.
void tembra_warn(tembra_failure *failure, tembra_site_id id, const char *name)
{
    failure->warnings.push_back(tembra_make_line(id, 0, 0, name));
}

// Builds a line whose message is formatted at once, with the name, the extension number and the
// name that reads the extension, always in that order. With a.fits, 1 and a.fits[1], the extension
// hint says that the first image "is in extension 1: read it as 'a.fits[1]'", while the directory
// hint takes a.fits and ignores the rest.
static tembra_line tembra_make_hint(tembra_site_id id, const char *name, int extension, const char *extension_name)
{
    tembra_line hint = tembra_make_line(id, extension, 0, name);
    // The message may use fewer of these values but cannot skip one: its second conversion, if it
    // has one, must be a %d. A message that wants a string in second place, such as the one for an
    // HDU that is not a table, has to be built by tembra_make_part, since a %s given an integer is
    // undefined behaviour.
    hint.text = tembra_printf(hint.site->message, name, extension, extension_name);
    return hint;
}

// Adds a hint behind those already there, so that several can follow one failure in the order they
// were found. The recorded failure itself is not touched, and hints do not mark anything as
// failed. The text is complete when this returns, so the strings passed in are not needed for it
// afterwards.
void tembra_hint(tembra_failure *failure, tembra_site_id id, const char *name, int extension,
                 const char *extension_name)
{
    failure->hints.push_back(tembra_make_hint(id, name, extension, extension_name));
}

// The counterpart of tembra_make_hint for messages that take two strings: the name and then one
// more piece, such as a folder, a journal's name, a list of columns or an HDU's type. The piece is
// worked into the text only and has no field of its own in the line, so it cannot be read back
// later.
static tembra_line tembra_make_part(tembra_site_id id, const char *name, const char *part)
{
    tembra_line line = tembra_make_line(id, 0, 0, name);
    // The order is fixed, name first. With a.fits and "an image", the row for an HDU that is not a
    // table gives "'a.fits' selects an image, not a table: ...", so the article has to come with
    // the piece. The piece is inserted as data, and a percent sign in it or in the name is not
    // read as a conversion.
    line.text = tembra_printf(line.site->message, name, part);
    return line;
}

// Adds a hint of two strings to the list that tembra_hint also fills, so both kinds keep their
// common order. The row decides which of the two functions is right: one with %s twice belongs
// here, one with %s and then %d belongs to tembra_hint.
void tembra_hint_part(tembra_failure *failure, tembra_site_id id, const char *name, const char *part)
{
    failure->hints.push_back(tembra_make_part(id, name, part));
}

// Puts a formatted message among the warnings instead of the hints, for a call that goes on, such
// as a read that succeeds but finds scaled values. The extension values are filled with 0 and an
// empty string, so only rows that use the name alone fit; the extension hint would come out as
// "extension 0: read it as ''".
void tembra_warn_about(tembra_failure *failure, tembra_site_id id, const char *name)
{
    failure->warnings.push_back(tembra_make_hint(id, name, 0, ""));
}

// The warning form of tembra_hint_part, for messages that need a second string, such as a listing
// that ends early. With a.fits and "HDU 3" the text begins "'a.fits' holds more after HDU 3 than
// CFITSIO reads as an HDU".
void tembra_warn_part(tembra_failure *failure, tembra_site_id id, const char *name, const char *part)
{
    failure->warnings.push_back(tembra_make_part(id, name, part));
}

// Chooses between the two kinds of warning: one made by tembra_warn has no text and shows its
// row's message, the others show the text formatted for them. If formatting gave an empty string,
// the row's message appears with its conversions unfilled. The pointer may lead into the warning
// itself, so it must not be used after that warning is changed or destroyed, nor after its list
// has moved it while growing.
const char *tembra_warning_text(const tembra_line &warning)
{
    return warning.text.empty() ? warning.site->message : warning.text.c_str();
}
