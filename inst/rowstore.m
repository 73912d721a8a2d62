%ROWSTORE Write rows of a struct of columns into a FITS binary table.
%   ROWSTORE(FILE, T, FIRST) writes the rows of the 1x1 struct T into the
%   rows FIRST onward of the binary table the name selects ('f.fits[1]',
%   'f.fits[EVENTS]', 'f.fits[SCI,2]'; a plain name writes the file's
%   first binary table). Each field goes into the column of its name
%   (exactly, else the only one of that name without regard to case);
%   columns without a field keep their values. Every field holds the same
%   number N of rows, each of its column's size: N x r for a column of
%   repeat r, N x w char for a wA column (shorter texts are padded with
%   blanks), an N x 1 cell of rows for a variable-length column.
%   FIRST = NAXIS2 + 1 appends the rows; a write may also run past the
%   last row, which appends the rest. ROWSTORE('f.fits[+]', T, []) appends
%   the rows after the last row of the table of the file's last HDU,
%   however many rows it holds when the write takes the file's lock;
%   with a FIRST, 'f.fits[+]' writes from that row of that table.
%
%   ROWSTORE(FILE, T, FIRST, MODE) converts the values in the mode
%   'physical' (the default: CFITSIO stores each value through the
%   column's TSCAL and TZERO) or 'raw' (the values given are the stored
%   ones).
%
%   Rows written over existing ones, or appended to the last HDU of a file
%   whose table has no heap, are written into the file under its rollback
%   journal; a table with a heap or with HDUs after it is written to a
%   copy that replaces the file by a rename. A killed call leaves the file
%   as it was or as written whole; CHECKSUM and DATASUM, where the table
%   holds them, are computed anew.
%
%   Errors: "Could not write the table." (81, unequal rows); "Unknown
%   column." (88); "Could not write the rows." (89 a field of another
%   kind or row size than its column, 90 a value its column cannot hold);
%   "Invalid row." (91, FIRST outside 1 to NAXIS2 + 1). Nothing is written
%   after any of them.
%
%   Example:
%      colstore('log.fits', struct('NIGHT', int32([1; 2]), 'SEEING', [0.8; 1.1]));
%      rowstore('log.fits[1]', struct('NIGHT', int32(3), 'SEEING', 0.9), 3);
%      rowstore('log.fits[1]', struct('SEEING', 1.2), 1);   % row 1 changed
%      t = colload('log.fits[1]')        % NIGHT [1;2;3], SEEING [1.2;1.1;0.9]
%
%   See also COLSTORE, COLLOAD, COLINFO.
