/*
 * Tables: the columns of a binary or ASCII table described from its
 * header, and read whole or for some of their rows into arrays of the
 * classes each mode gives (colload and colinfo); a struct of columns
 * written as a binary table, or into the rows of one (colstore and
 * rowstore).
 */
#ifndef TEMBRA_COLUMNS_H
#define TEMBRA_COLUMNS_H

#include "tembra_files.h"

/* colload's work on the table a name selects, under the reader's lock:
 * the columns and rows of the request, in the order asked for, the
 * numeric ones in storage from `storage` where it gives some. A name
 * that selects no HDU reads the file's first table. */
std::vector<tembra_table_column> tembra_read_table(const tembra_name &name, const tembra_file_lock &lock,
                                                   const tembra_column_request &request,
                                                   tembra_column_storage &storage, tembra_failure *failure);
/* colinfo's work: every column of that table described. */
std::vector<tembra_column_info> tembra_describe_table(const tembra_name &name, const tembra_file_lock &lock,
                                                      tembra_failure *failure);

/* colstore's work: the columns planned and refused before any file work
 * (sites 80 to 83), then written as a binary table with the header's
 * fields, but for the keywords the columns give (TTYPE, TFORM, TDIM, TSCAL,
 * TZERO), through the writers' context: a new file of an empty primary HDU
 * and the table, the table appended after the last HDU (`f.fits[+]`, or
 * `f.fits[N]` of a file of N HDUs), or in place of the table HDU the name
 * selects (an image is refused at 84). In the physical mode the unsigned
 * and int8 classes are written with the TZERO of their convention; in the
 * raw mode they are refused. */
void tembra_write_table(const tembra_write_name &name, const tembra_fields &header, const tembra_table_values &table,
                        tembra_mode mode, tembra_failure *failure);
/* rowstore's work: the rows of the struct written into the binary table a
 * name selects from row `first` on (one past the last appends), each field
 * into the column of its name, converted by CFITSIO to the column's TFORM
 * with its TSCAL and TZERO, or in the raw mode as stored values. Refused
 * before anything is written: unequal rows (81), a field for no column
 * (88), of another kind or row size (89), a NaN for an integer column
 * (90), a first row outside the table (91). Rows written in place, or
 * appended to the last HDU where no heap moves, go under the journal;
 * others through a copy. */
void tembra_write_rows(const tembra_write_name &name, const tembra_table_values &table, const tembra_array &first,
                       tembra_mode mode, tembra_failure *failure);

#endif
