/*
 * Reading tables: the columns of a binary or ASCII table described from
 * its header, and read whole or for some of their rows into arrays of the
 * classes each mode gives. Used by the calls of colload and colinfo.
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

#endif
