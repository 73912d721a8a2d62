/*
 * The numbered failure sites. Each row holds the number its diagnostic line
 * starts with, the line's format and what it prints, the message raised
 * after it (for a warning, the warning's text) and the identifier the host
 * raises it with. A failure of the core is a row and the values its line
 * prints; the host bridges print the line and raise the message with the
 * row's identifier.
 */
#ifndef TEMBRA_SITES_H
#define TEMBRA_SITES_H

#include <stddef.h>

#include <string>
#include <vector>

/* Identifiers are "tembra:" and a word naming a class of failures, so that a
 * script can tell the classes apart (err.identifier) and turn a warning off. */
#define TEMBRA_IDENTIFIER(word) "tembra:" word
/* The identifier of the argument errors of the functions, raised before any
 * file work. */
#define TEMBRA_ARGS_IDENTIFIER TEMBRA_IDENTIFIER("args")

/* The values a row's line prints. */
typedef enum {
    TEMBRA_PRINTS_NOTHING,
    TEMBRA_PRINTS_NUMBER,      /* one int: a CFITSIO status, NAXIS or BITPIX */
    TEMBRA_PRINTS_TWO_NUMBERS, /* an axis index, then a value or an index */
    TEMBRA_PRINTS_NAME,        /* a field name or a keyword */
    TEMBRA_PRINTS_NUMBER_NAME  /* a CFITSIO status, then a field name */
} tembra_prints;

/* The rows of the table, in its order. */
typedef enum {
    TEMBRA_SITE_HEADER_OPEN,
    TEMBRA_SITE_HEADER_SIZE,
    TEMBRA_SITE_HEADER_CARD,
    TEMBRA_SITE_READ_CLOSE,
    TEMBRA_SITE_INFO_OPEN,
    TEMBRA_SITE_INFO_BITPIX,
    TEMBRA_SITE_INFO_NAXIS,
    TEMBRA_SITE_INFO_AXES,
    TEMBRA_SITE_IMAGE_OPEN,
    TEMBRA_SITE_IMAGE_READ,
    TEMBRA_SITE_IMAGE_RESIZE,
    TEMBRA_SITE_IMAGE_WRITE,
    TEMBRA_SITE_DELETE_OPEN,
    TEMBRA_SITE_DELETE_KEY,
    TEMBRA_SITE_DELETE_FORBIDDEN,
    TEMBRA_SITE_CREATE_FILE,
    TEMBRA_SITE_CREATE_IMAGE,
    TEMBRA_SITE_CREATE_NOTICE,
    TEMBRA_SITE_WRITE_OPEN,
    TEMBRA_SITE_FIELD_CLASS,
    TEMBRA_SITE_FIELD_NOT_SCALAR,
    TEMBRA_SITE_FIELD_KEY,
    TEMBRA_SITE_HEADER_WRITE_CLOSE,
    TEMBRA_SITE_IMAGE_CLASS,
    TEMBRA_SITE_IMAGE_CLASS_STATUS,
    TEMBRA_SITE_FIRST_RANGE,
    TEMBRA_SITE_LAST_RANGE,
    TEMBRA_SITE_BOX_ORDER,
    TEMBRA_SITE_IMAGE_WRITE_CLOSE,
    TEMBRA_SITE_FIRST_DIMENSIONS,
    TEMBRA_SITE_LAST_DIMENSIONS,
    TEMBRA_SITE_FIRST_ROWS,
    TEMBRA_SITE_LAST_ROWS,
    TEMBRA_SITE_FIRST_TOO_SHORT,
    TEMBRA_SITE_FIRST_TOO_LONG,
    TEMBRA_SITE_LAST_TOO_SHORT,
    TEMBRA_SITE_LAST_TOO_LONG,
    TEMBRA_SITE_COORDINATE_CLASS,
    TEMBRA_SITE_DATA_CLASS,
    TEMBRA_SITE_DATA_AXES,
    TEMBRA_SITE_READ_BITPIX,
    TEMBRA_SITE_HDUS_OPEN,
    TEMBRA_SITE_HDUS_READ,
    TEMBRA_SITE_JOURNAL_TORN,
    TEMBRA_SITE_TABLE_OPEN,
    TEMBRA_SITE_TABLE_COLUMNS,
    TEMBRA_SITE_TABLE_READ,
    TEMBRA_SITE_TABLE_PAST_END,
    TEMBRA_SITE_TABLE_DESCRIPTOR,
    TEMBRA_SITE_COLUMN_NAME,
    TEMBRA_SITE_COLUMN_NUMBER,
    TEMBRA_SITE_ROW_NUMBER,
    TEMBRA_SITE_COLUMN_CLASS,
    TEMBRA_SITE_COLUMN_ROWS,
    TEMBRA_SITE_COLUMN_TTYPE,
    TEMBRA_SITE_TABLE_PRIMARY,
    TEMBRA_SITE_TABLE_ON_IMAGE,
    TEMBRA_SITE_TABLE_CREATE,
    TEMBRA_SITE_TABLE_WRITE,
    TEMBRA_SITE_TABLE_WRITE_CLOSE,
    TEMBRA_SITE_ROWS_COLUMN,
    TEMBRA_SITE_ROWS_SHAPE,
    TEMBRA_SITE_ROWS_VALUE,
    TEMBRA_SITE_ROWS_FIRST,
    TEMBRA_SITE_HINT_NOT_TABLE,
    TEMBRA_SITE_HINT_COLUMN_NAMES,
    TEMBRA_SITE_HINT_TABLE_EXTENSION,
    TEMBRA_SITE_HINT_EXTENSION,
    TEMBRA_SITE_HINT_DIRECTORY,
    TEMBRA_SITE_HINT_NOT_FITS,
    TEMBRA_SITE_HINT_PHYSICAL,
    TEMBRA_SITE_HINT_WRITE_NAME,
    TEMBRA_SITE_HINT_NOT_REGULAR,
    TEMBRA_SITE_HINT_UNPACKED_SIZE,
    TEMBRA_SITE_HINT_INTERRUPTED,
    TEMBRA_SITE_HINT_NO_SUCH_FILE,
    TEMBRA_SITE_HINT_NO_SUCH_FOLDER,
    TEMBRA_SITE_HINT_PERMISSION,
    TEMBRA_SITE_HINT_NO_SUCH_HDU,
    TEMBRA_SITE_HINT_NOT_IMAGE,
    TEMBRA_SITE_HINT_PHYSICAL_BOX,
    TEMBRA_SITE_HINT_PHYSICAL_WRITE,
    TEMBRA_SITE_HINT_COMPRESSED_IMAGE,
    TEMBRA_SITE_HINT_APPEND_NAME,
    TEMBRA_SITE_HINT_CUT_SHORT,
    TEMBRA_SITE_HINT_NO_ROOM,
    TEMBRA_SITE_HINT_EXTENSION_LIMIT,
    TEMBRA_SITE_HINT_LIST_CUT,
    TEMBRA_SITE_SCALING_KEPT,
    TEMBRA_SITE_HINT_TORN,
    TEMBRA_SITE_HINT_FOREIGN_JOURNAL,
    TEMBRA_SITE_HINT_JOURNAL_LEFT,
    TEMBRA_SITE_HINT_JOURNAL_TAKEN,
    TEMBRA_SITE_COUNT
} tembra_site_id;

typedef struct {
    tembra_site_id id;
    int number;       /* 0: the failure prints no line */
    const char *line; /* printf format of the diagnostic line */
    tembra_prints prints;
    const char *message;
    const char *identifier; /* TEMBRA_IDENTIFIER(word) */
} tembra_site;

/* The whole table, *count rows. */
const tembra_site *tembra_sites(size_t *count);

/* A diagnostic line to print: a row and its values. */
struct tembra_line {
    const tembra_site *site = NULL;
    int numbers[2] = {0, 0};
    std::string name;
    std::string text; /* a hint's own text, made of its row's message */
};

/* The text of a line as the host prints it; empty for a row without one. */
std::string tembra_format_line(const tembra_line &line);

/*
 * What the work of a call reports: the failure that ended it, if any, the
 * warnings of the work it went on with, in the order they arose, and the
 * hints that tell what to do about the failure, printed after its line.
 * Every operation that can fail takes a tembra_failure as its last
 * argument and does nothing when it is already set, the way CFITSIO
 * threads its status.
 */
struct tembra_failure {
    tembra_line failed;
    std::vector<tembra_line> warnings;
    std::vector<tembra_line> hints;
    /* Asks the host whether the user has interrupted the call (Ctrl-C, a
     * termination request); NULL where the host cannot tell. Waits for
     * another program's lock end when it answers 1. */
    int (*interrupted)() = NULL;
    explicit operator bool() const { return failed.site != NULL; }
};

/* Records the failure at a site with the values its line prints. */
void tembra_fail(tembra_failure *failure, tembra_site_id id, int first = 0, int second = 0,
                 const char *name = "");
/* The same for a failed CFITSIO call: the line prints its status. */
void tembra_report_status(tembra_site_id id, int status, tembra_failure *failure);
/* Records a warning; the work goes on. */
void tembra_warn(tembra_failure *failure, tembra_site_id id, const char *name);
/* Records a hint whose text is its row's message made with these values. */
void tembra_hint(tembra_failure *failure, tembra_site_id id, const char *name, int extension = 0,
                 const char *extension_name = "");
/* Records a hint whose row's message is a format of a name and of a part
 * of it. */
void tembra_hint_part(tembra_failure *failure, tembra_site_id id, const char *name, const char *part);
/* Records a warning whose text is its row's message made with the name,
 * as a hint's is; the work goes on. */
void tembra_warn_about(tembra_failure *failure, tembra_site_id id, const char *name);
/* The same with a format of a name and of a part of it. */
void tembra_warn_part(tembra_failure *failure, tembra_site_id id, const char *name, const char *part);
/* The text of a warning or hint as the host shows it. */
const char *tembra_warning_text(const tembra_line &warning);

#endif
