%COLINFO Describe the columns of a FITS table.
%   INFO = COLINFO(FILE) returns a 1xN struct array with one element per
%   column of the table the name selects ('f.fits[1]', 'f.fits[EVENTS]',
%   'f.fits[SCI,2]' the extension named SCI of version 2; a plain name: the
%   file's first table), in column order. Its fields:
%
%      number      the column's number, from 1
%      name        the field name COLLOAD gives it (TTYPE, or COLn)
%      tform       TFORM as written
%      class       the class COLLOAD returns in the physical mode
%      raw         the class COLLOAD(..., 'raw') returns
%      repeat      the repeat count of TFORM
%      dimensions  the size of one row's value (TDIM, or the repeat);
%                  [] for a variable-length column
%      unit        TUNIT, '' when absent
%      tnull       TNULL: int64 in a binary table, char in an ASCII
%                  table, [] when absent
%      tscal       TSCAL, 1 when absent
%      tzero       TZERO, 0 when absent
%      variable    true for a variable-length (P or Q) column
%
%   COLINFO(FILE) without an output prints one line per column instead.
%   Only the header is read.
%
%   Errors: as COLLOAD's: "Could not open the table." (diagnostic 70),
%   "Could not read the columns of the table." (71) for a TDIM that does
%   not fit the repeat, "The table is damaged or cut short." (73).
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
%      info = colinfo('catalog.fits');
%      info(2).class                      % 'char'
%      colinfo('catalog.fits')            % prints the listing
%
%   See also COLLOAD, HDUINFO.
