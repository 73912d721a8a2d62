/*
 * What the host bridges see of tembra's core: the values they hand over and
 * get back, the failure record (tembra_sites.h), the storage a read fills,
 * and the call of each function. The core's internals are in
 * the core's own headers (tembra_types.h, tembra_files.h, tembra_readers.h,
 * tembra_writers.h), which no bridge includes.
 */
#ifndef TEMBRA_API_H
#define TEMBRA_API_H

#include "tembra_sites.h"

#include <stddef.h>
#include <memory>
#include <string>
#include <vector>

/* ---- Headers read --------------------------------------------------------- */
/* One parsed header card. */
struct tembra_parsed_card {
    std::string name;    /* keyword name, possibly empty */
    std::string value;   /* value text after the comment cut */
    std::string comment; /* the card's comment, or a commentary card's text */
    int in_struct = 1;   /* 0 for a COMMENT card that the header struct skips: only the comments give its text */
};
/* The columns of a header card. */
#define TEMBRA_CARD_COLUMNS 80
/* A parsed header: its kept records in card order. */
struct tembra_header {
    std::vector<tembra_parsed_card> records;
    std::vector<std::string> cards; /* where asked for: every card as the file stores it,
                                       TEMBRA_CARD_COLUMNS wide, through the END card */
};
/* A header read, or none where it could not be read. */
typedef std::unique_ptr<tembra_header> tembra_header_ptr;

/* ---- Host values as the bridges hand them over -------------------------- */
/* The classes of host values, and of the pixels and columns a read gives. */
typedef enum {
    TEMBRA_DATA_DOUBLE, TEMBRA_DATA_SINGLE,
    TEMBRA_DATA_INT8, TEMBRA_DATA_UINT8, TEMBRA_DATA_INT16, TEMBRA_DATA_UINT16,
    TEMBRA_DATA_INT32, TEMBRA_DATA_UINT32, TEMBRA_DATA_INT64, TEMBRA_DATA_UINT64,
    TEMBRA_DATA_LOGICAL, TEMBRA_DATA_CHAR,
    TEMBRA_DATA_OTHER /* struct, cell, function handle, ... */
} tembra_data_class;

/* A host array, borrowed for the duration of a call. */
struct tembra_array {
    tembra_data_class data_class = TEMBRA_DATA_OTHER;
    std::vector<size_t> dims;        /* the host's dimensions, at least two */
    const void *data = NULL;         /* the real parts: elements of the class's C type
                                        (LOGICAL: one byte each, CHAR: not used) */
    const void *imaginary = NULL;    /* a complex scalar's imaginary part, same type; else NULL */
    bool complex = false;
    bool sparse = false;
    size_t count() const;            /* product of dims */
};

/* One field of a header struct. */
struct tembra_header_field {
    std::string name;                /* the field's own name */
    bool assigned = false;           /* false when the struct has no element or the value was never set */
    tembra_array value;              /* its class, dimensions and storage */
    std::string text;                /* CHAR values: the text column by column; a character
                                        beyond 8 bits becomes 0x7f, which is refused as unprintable */
    bool has_comment = false;        /* the keyword is written with `comment` */
    std::string comment;             /* as `text` */
    bool cell_of_texts = false;      /* a cell array whose every cell is a char row or empty */
    std::vector<std::string> cells;  /* then the texts of its cells, as `text` */
    bool from_comments = false;      /* commentary of the comments argument: the leading run of
                                        its texts that the header holds in order is not written */
};
typedef std::vector<tembra_header_field> tembra_fields;   /* in the struct's field order */

/* The message, identifier TEMBRA_ARGS_IDENTIFIER, of a comments argument
 * that is no 1x1 struct. */
#define TEMBRA_COMMENTS_REFUSAL "The comments must be a 1x1 struct array."
/* The message, with the field's name, of pixstore's comments argument
 * where a field holds no text. */
#define TEMBRA_COMMENT_TEXT_REFUSAL                                                                    \
    "The comments must be texts: the field '%s' is neither a char row nor, for COMMENT, HISTORY or " \
    "the blank name, a cell array of texts."
/* 1, and the message of TEMBRA_COMMENT_TEXT_REFUSAL in `message`, when a
 * field of the comments holds no text: a keyword's a char row vector or
 * empty char, COMMENT's, HISTORY's and the blank name's a char array or a
 * cell array of texts. */
int tembra_comments_refused(const tembra_fields &comments, char *message, size_t size);
/* ---- Header values ---------------------------------------------------------- */
/* How a value text is typed in the header struct. */
typedef enum {
    TEMBRA_VALUE_EMPTY,   /* double 0 */
    TEMBRA_VALUE_STRING,  /* char: the string's text */
    TEMBRA_VALUE_TRUE,    /* logical true */
    TEMBRA_VALUE_FALSE,   /* logical false */
    TEMBRA_VALUE_REAL,    /* double */
    TEMBRA_VALUE_INT32,   /* int32 */
    TEMBRA_VALUE_INT64,   /* int64: an integer beyond int32 */
    TEMBRA_VALUE_UINT64,  /* uint64: a positive integer beyond int64 */
    TEMBRA_VALUE_COMPLEX, /* complex double */
    TEMBRA_VALUE_TEXT     /* char: the value text unchanged */
} tembra_value_kind;
/* A typed value text. */
typedef struct {
    tembra_value_kind kind;
    long long integer; /* INT32, INT64 */
    unsigned long long natural; /* UINT64 */
    double real;       /* REAL, and the real part of COMPLEX */
    double imaginary;  /* COMPLEX */
    std::string text;  /* STRING, TEXT: the char result */
} tembra_value;

/* Types a value text: strings, logicals, integers, reals, complex values;
 * malformed values are typed by their first character. */
void tembra_type_value(const char *value, tembra_value *typed);

/* One field of the header struct: the first record of its name, whose
 * value the field takes, as CFITSIO's keyword look-up finds it; for
 * COMMENT, HISTORY and the blank name (`commentary`) the texts of every
 * card of the name, in card order. A COMMENT field whose cards the struct
 * skips is a field of the comments only (`in_struct` false). */
struct tembra_read_field {
    const tembra_parsed_card *record;
    bool commentary;
    bool in_struct;
    std::vector<const char *> texts;
};
/* The fields of the header struct, a name once, in the order of their
 * first cards. */
std::vector<tembra_read_field> tembra_read_fields(const tembra_header *header);

/* ---- Reads into host storage ----------------------------------------------- */
/* ---- Value modes of the image functions ---------------------------------- */
typedef enum {
    TEMBRA_MODE_DEFAULT,  /* the class BITPIX selects, values as CFITSIO scales them */
    TEMBRA_MODE_PHYSICAL, /* the values the header means, in a class that holds them */
    TEMBRA_MODE_RAW       /* the stored values, unscaled */
} tembra_mode;
/* 1 and *mode for a mode's name, in any case; 0 for another text. */
int tembra_parse_mode(const char *text, tembra_mode *mode);
/* The message, identifier TEMBRA_ARGS_IDENTIFIER, of a mode argument that
 * is no char row vector or names no mode. */
#define TEMBRA_MODE_REFUSAL "Unknown mode: the mode must be 'physical' or 'raw'."
/* Where a function takes a mode, declared by its gateway beside the
 * function's forms: the argument count of the form whose last argument is
 * always a mode, and the count at which a char last argument is one (where
 * the form without mode takes no char there), 0 for none; and of a form
 * with comments that a struct at their place tells apart (pixstore's
 * fourth), their position (0-based, -1 for none) and the count of that
 * form with a mode. */
struct tembra_mode_form {
    int mode_count;
    int char_mode_count;
    int comments_position;
    int comments_mode_count;
};
/* 1 when the last of the `count` arguments of a call of a function of this
 * form stands where the function takes a mode: after all the arguments of
 * its other forms, or where a char argument can only be one.
 * `last_is_char` tells whether that argument is char, `comments` whether
 * the call has a struct where the form with comments has them. The call's
 * other arguments are then those before it. */
int tembra_mode_given(const tembra_mode_form &form, int count, int last_is_char, int comments);
/* The mode an argument names: 1 and *mode when it is a char row vector
 * whose text (the bridge's copy of it) names a mode; 0 otherwise, which
 * the bridge refuses with TEMBRA_MODE_REFUSAL before any file work. */
int tembra_argument_mode(const tembra_array &argument, const char *text, tembra_mode *mode);

/* Where a read puts its pixels: the bridge makes the host array. */
class tembra_storage {
public:
    /* Storage for `count` elements of a class, in a result of these extents
     * (at least two); NULL when it cannot be had. The storage object keeps
     * the host array it made; the bridge frees it when the read failed. */
    virtual void *allocate(tembra_data_class class_id, const std::vector<size_t> &extents, size_t count) = 0;
    /* True when allocate may raise a host error instead of returning NULL
     * (the MEX interface): the core then holds no open file while calling it. */
    virtual bool may_raise() const = 0;
    /* The elements one host array can hold. */
    virtual size_t max_count() const = 0;
protected:
    ~tembra_storage() = default;
};

/* ---- HDU listing ------------------------------------------------------------ */
/* One HDU of a file as hduinfo lists it. */
struct tembra_hdu {
    int index = 0;                /* N of file.fits[N]; 0 for the primary HDU */
    std::string name;             /* EXTNAME; empty when absent */
    int version = 1;              /* EXTVER; 1 when absent */
    std::string type;             /* "image", "compressed image", "binary table", "ascii table" */
    std::vector<double> size;     /* an image's axis lengths, NAXIS1 first; a table's rows and columns */
    std::string class_name;       /* the class pixload gives the image in the default mode; empty for
                                     a table, an image without axes and a BITPIX the mode refuses */
    std::string physical;         /* the same in the physical mode */
};
/* The listing hduinfo prints: a heading line, then a line per HDU, each
 * ending in a newline; an image's class is followed by the class of the
 * physical mode where that differs. */
std::vector<std::string> tembra_hdu_lines(const std::vector<tembra_hdu> &hdus);

/* ---- Tables ------------------------------------------------------------------ */
/* The kinds of the arrays a table read makes. */
typedef enum {
    TEMBRA_MADE_NUMERIC, /* elements of class_id */
    TEMBRA_MADE_COMPLEX, /* complex elements of class_id (single or double) */
    TEMBRA_MADE_LOGICAL, /* one byte each, 0 or 1 */
    TEMBRA_MADE_CHAR,    /* one byte each */
    TEMBRA_MADE_CELL     /* cells */
} tembra_made_kind;
/* A host array the core made, for a bridge to turn into the host's. */
struct tembra_made_array {
    tembra_made_kind kind = TEMBRA_MADE_NUMERIC;
    tembra_data_class class_id = TEMBRA_DATA_DOUBLE;
    std::vector<size_t> dims;          /* at least two */
    std::vector<unsigned char> bytes;  /* the elements, first dimension fastest; COMPLEX: all
                                          real parts, then all imaginary parts */
    unsigned char *data = NULL;        /* where the elements are: in `bytes`, or in a host array */
    bool in_host = false;              /* the elements are in the host array that the column
                                          storage made for this array */
    std::vector<tembra_made_array> cells; /* CELL: the cells, first dimension fastest */
    size_t count() const;              /* product of dims */
};
/* Where a table read puts the arrays of its columns. */
class tembra_column_storage {
public:
    /* Storage for the elements of a numeric, logical or char array of the
     * kind, class and dimensions `array` holds, which the read fills whole;
     * the storage keeps the host array it made for that array. NULL, which
     * never raises, where the core keeps the elements for the bridge to
     * copy. */
    virtual void *allocate(const tembra_made_array &array) = 0;
protected:
    ~tembra_column_storage() = default;
};
/* One column read. */
struct tembra_table_column {
    std::string name;                  /* the field's name */
    tembra_made_array values;          /* rows first */
    bool nullable = false;             /* the column can hold nulls: */
    tembra_made_array nulls;           /* then a logical array of the values' size */
};
/* What colload reads: the columns asked for, and which rows of them. */
struct tembra_column_request {
    bool all_columns = true;
    bool by_name = false;
    std::vector<std::string> names;    /* columns by name, */
    tembra_array numbers;              /* or by number */
    bool all_rows = true;
    tembra_array rows;                 /* row numbers from 1, in the order given */
    tembra_mode mode = TEMBRA_MODE_PHYSICAL; /* DEFAULT reads as PHYSICAL */
};
/* One column as colinfo describes it. */
struct tembra_column_info {
    int number = 0;
    std::string name;                  /* the field name colload gives it */
    std::string tform;
    std::string physical_class;        /* the class colload gives in each mode */
    std::string raw_class;
    double repeat = 0;
    std::vector<double> dimensions;    /* of one row's value */
    std::string unit;
    bool has_tnull = false;            /* TNULL: a number in a binary table, */
    long long tnull = 0;
    std::string tnull_text;            /* a text in an ASCII table */
    bool ascii = false;
    double tscal = 1, tzero = 0;
    bool variable = false;
};
/* The lines colinfo prints: a heading, then one per column. */
std::vector<std::string> tembra_column_lines(const std::vector<tembra_column_info> &columns);
/* The messages, identifier TEMBRA_ARGS_IDENTIFIER, of colload's columns
 * and rows arguments of another kind. */
#define TEMBRA_COLUMNS_REFUSAL "Columns must be a name, a cell array of names or a vector of column numbers."
#define TEMBRA_ROWS_REFUSAL "Rows must be a vector of row numbers."

/* One field of a table written: a column, as the bridge hands it over. */
struct tembra_column_value {
    std::string name;                  /* the field's name: the column's TTYPE */
    tembra_array value;                /* its class and dimensions (OTHER for a cell or a struct), and
                                          the storage of a numeric or logical array; of a complex
                                          array `imaginary` holds every imaginary part */
    std::string text;                  /* CHAR: the characters column by column, as a header
                                          field's text; where `value.data` is set, the bridge
                                          lends them there instead, one byte each */
    bool cell = false;                 /* a cell array, */
    std::vector<tembra_column_value> cells; /* then its cells, first dimension fastest */
};
/* The fields of a 1x1 struct of columns, in its field order. */
typedef std::vector<tembra_column_value> tembra_table_values;
/* The message, identifier TEMBRA_ARGS_IDENTIFIER, of a table argument
 * that is no 1x1 struct. */
#define TEMBRA_TABLE_REFUSAL "The table must be a 1x1 struct of columns."

/* ---- The functions' calls ----------------------------------------------- */
/* Each parses the name once, does the function's work and adds the hints
 * of a failure; a reader holds the reader's lock on its disk file for the
 * call and reads through the lock's descriptor. */
/* cardload: the header of the HDU the name selects, with its cards as
 * stored when `stored_cards`; NULL on a failure. */
tembra_header_ptr tembra_cardload(const char *filename, bool stored_cards, tembra_failure *failure);
/* hduinfo: every HDU of the file the name opens, in file order, whatever
 * HDU the name selects; none on a failure. */
std::vector<tembra_hdu> tembra_hduinfo(const char *filename, tembra_failure *failure);
/* pixload: the whole image into storage from `storage`. */
void tembra_pixload(const char *filename, tembra_mode mode, tembra_storage &storage, tembra_failure *failure);
/* pixloadbox: the box between two pixels into storage from `storage`. */
void tembra_pixloadbox(const char *filename, const tembra_array &first, const tembra_array &last, tembra_mode mode,
                       tembra_storage &storage, tembra_failure *failure);
/* cardstore: the header's fields written as keywords, with the comments of
 * `comments` (NULL for none) attached (tembra_attach_comments). */
void tembra_cardstore(const char *filename, tembra_fields header, const tembra_fields *comments,
                      tembra_failure *failure);
/* carddrop: the keyword deleted. */
void tembra_carddrop(const char *filename, const char *keyword, tembra_failure *failure);
/* pixstore: the data written as the whole image, with the header's fields
 * and the comments of `comments` (NULL for none), as cardstore attaches
 * them. */
void tembra_pixstore(const char *filename, tembra_fields header, const tembra_fields *comments,
                     const tembra_array &data, tembra_mode mode, tembra_failure *failure);
/* pixstorebox: the data written as the box from the first pixel into the
 * image, which keeps its size and BITPIX, with the header's fields. */
void tembra_pixstorebox(const char *filename, const tembra_fields &header, const tembra_array &data,
                        const tembra_array &first, tembra_mode mode, tembra_failure *failure);

/* colload: the columns and rows of the table the name selects (the first
 * table of the file for a name that selects no HDU); none on a failure. */
std::vector<tembra_table_column> tembra_colload(const char *filename, const tembra_column_request &request,
                                               tembra_column_storage &storage, tembra_failure *failure);
/* colinfo: the columns of that table. */
std::vector<tembra_column_info> tembra_colinfo(const char *filename, tembra_failure *failure);
/* colstore: the struct of columns written as a binary table, with the
 * header's fields: a new file of an empty primary HDU and the table, the
 * table appended after the last HDU (`f.fits[+]`, `f.fits[N]` of a file of
 * N HDUs), or in place of the table HDU the name selects. */
void tembra_colstore(const char *filename, const tembra_table_values &table, const tembra_fields &header,
                     tembra_mode mode, tembra_failure *failure);
/* rowstore: the rows of the struct written into the table the name selects
 * (the first table of the file for a plain name) from row `first` on,
 * which may be one past its last row: the rows are appended. */
void tembra_rowstore(const char *filename, const tembra_table_values &table, const tembra_array &first,
                     tembra_mode mode, tembra_failure *failure);

#endif
