%COLLOAD Read the columns of a FITS table.
%   T = COLLOAD(FILE) reads every column of the table the name selects
%   ('f.fits[1]', 'f.fits[EVENTS]', 'f.fits[SCI,2]'; a plain name reads the
%   file's first table) into a 1x1 struct with one field per column, in
%   column order. Each field holds the column's N rows, rows first: a
%   column of repeat r is N x r, one with TDIM (d1,d2) N x d1 x d2.
%   Field names are the TTYPE values as written ('DATE-OBS' stays
%   'DATE-OBS'); a column without TTYPE, and the second and later columns
%   of a repeated name, are named COLn.
%
%   T = COLLOAD(FILE, COLS) reads the columns COLS: a name, a cell array
%   of names, or column numbers. A name matches exactly first, then
%   without regard to case when that is unique. [] reads every column.
%
%   T = COLLOAD(FILE, COLS, ROWS) reads the rows ROWS, numbers from 1, in
%   the order given: 1:1000 reads the first thousand rows.
%
%   T = COLLOAD(..., MODE) reads in the mode 'physical' (the default: the
%   values TSCAL and TZERO make, in a class that holds them exactly) or
%   'raw' (the stored values, no TSCAL, TZERO or TNULL applied). A column
%   named 'raw' is asked for in a cell: COLLOAD(FILE, {'raw'}).
%
%   [T, NULLS] = COLLOAD(...) also returns a struct with a field for each
%   column that can hold nulls (floating columns, logical columns,
%   integer and ASCII columns with TNULL): a logical array of the
%   column's size, true where the value is null or NaN.
%
%   Classes in the physical mode, per TFORM:
%      L, X     logical (X: N x bits, most significant bit first)
%      B        uint8; int8 with TZERO -128; single when scaled otherwise
%      I        int16; uint16 with TZERO 32768; single when scaled
%      J        int32; uint32 with TZERO 2^31; double when scaled
%      K        int64; uint64 with TZERO 2^63; double when scaled
%      E, D     single, double (NaN, Inf and -0 kept)
%      C, M     complex single, complex double
%      rA       char N x r, trailing blanks kept, blanks from a NUL on
%      P, Q     N x 1 cell of row vectors (PA: of char rows)
%      0J       an N x 0 array of its class
%      ASCII    Iw int32 (int64 when w > 9), Fw, Ew, Dw double, Aw char
%   An integer TNULL keeps its value in an integer class and becomes NaN
%   in a floating one; a logical null (byte 0) reads false. In the raw
%   mode B, I, J, K read as uint8, int16, int32, int64.
%
%   Errors: "Could not open the table." (diagnostic 70), with the hint
%   tembra:notTable for an image; "Unknown column." (75), with the hint
%   tembra:columnNames listing the columns; "Invalid column." (76),
%   "Invalid row." (77), "The table is damaged or cut short." (73, 74).
%
%   Example:
%      % A table of two rows, FLUX (E) and NAME (4A), after an image
%      pixstore('catalog.fits', uint8(0));
%      cards = {'XTENSION= ''BINTABLE''', 'BITPIX  = 8', 'NAXIS   = 2', ...
%               'NAXIS1  = 8', 'NAXIS2  = 2', 'PCOUNT  = 0', 'GCOUNT  = 1', ...
%               'TFIELDS = 2', 'TTYPE1  = ''FLUX''', 'TFORM1  = ''E''', ...
%               'TTYPE2  = ''NAME''', 'TFORM2  = ''4A''', 'END'};
%      flux = @(x) fliplr(typecast(single(x), 'uint8'));   % big-endian
%      rows = [flux(1.5) uint8('M31 ') flux(-2) uint8('M33 ')];
%      f = fopen('catalog.fits', 'a');
%      fwrite(f, sprintf('%-2880s', sprintf('%-80s', cards{:})));
%      fwrite(f, [rows zeros(1, 2880 - numel(rows), 'uint8')]);
%      fclose(f);
%      t = colload('catalog.fits');      % the first table
%      t.FLUX                             % single([1.5; -2])
%      t.NAME                             % ['M31 '; 'M33 ']
%      t = colload('catalog.fits[1]', 'NAME', 2);   % 'M33 '
%
%   See also COLINFO, HDUINFO, CARDLOAD.
