%COLSTORE Write a struct of columns as a FITS binary table.
%   COLSTORE(FILE, T) writes the 1x1 struct T, one field per column, as a
%   binary table. Every field holds the same number N of rows, rows
%   first: an N x r array is a column of repeat r, an N x d1 x d2 array
%   one with TDIM (d1,d2). Field names become the TTYPEs.
%
%   Where the table goes, by the name:
%      'f.fits'      a new file: an empty primary HDU and the table as
%                    extension 1 (an existing file is refused: its
%                    primary HDU cannot hold a table; '!f.fits' writes it
%                    anew)
%      'f.fits[+]'   a new extension after the file's last HDU
%      'f.fits[N]'   on a file of N HDUs, the same; on a file whose
%                    extension N is a table, in place of that table (an
%                    image is refused); 'f.fits[1]' creates a missing file
%      'f.fits[CAT]', 'f.fits[SCI,2]'  in place of the table of that
%                    EXTNAME (and EXTVER)
%
%   COLSTORE(FILE, T, HEADER) also writes the fields of HEADER as
%   CARDSTORE writes them (EXTNAME, TUNITn, TNULLn, TDISPn, ...), but for
%   TTYPE, TFORM, TDIM, TSCAL and TZERO, which T and the mode give; a
%   TNULLn of a column that holds no integers is left out.
%   COLSTORE(FILE, COLLOAD(F), CARDLOAD(F)) copies the table of F.
%
%   COLSTORE(..., MODE) writes in the mode 'physical' (the default: int8,
%   uint16, uint32 and uint64 are stored with the TZERO of their
%   convention, and read back in their class) or 'raw' (no TZERO is
%   written; those four classes are refused).
%
%   Classes to TFORM:
%      logical L; uint8 B; int8 B, TZERO -128; int16 I; uint16 I, TZERO
%      32768; int32 J; uint32 J, TZERO 2^31; int64 K; uint64 K, TZERO
%      2^63; single E; double D; complex single C; complex double M;
%      char N x w  wA;
%      an N x 1 cell of numeric or logical row vectors of one class  1PT
%      (1QT when the heap passes 2 GB); of char rows  1PA.
%
%   A new file or a table replaced is written to a copy that replaces the
%   file by a rename; a table appended goes into the file under its
%   rollback journal. A killed call leaves the file as it was or as
%   written whole. CHECKSUM and DATASUM, where HEADER names them or the
%   table replaced held them, are computed.
%
%   Errors: "Could not write the table." (diagnostics 80 a field that is
%   no column, 81 unequal rows, 82 a name that is no TTYPE, 83 the primary
%   HDU, with the hint tembra:tableExtension, 84 an image), all before
%   anything is written; "Could not create the table." (85), "Could not
%   write the table." (86).
%
%   Example:
%      t = struct('RA', [10.68; 83.82], 'NAME', ['M31'; 'M42'], ...
%                 'COUNTS', uint16([40000; 12]));
%      colstore('cat.fits', t, struct('EXTNAME', 'CAT', 'TUNIT1', 'deg'));
%      u = colload('cat.fits[CAT]');     % u.COUNTS is uint16 again
%      colstore('cat.fits[+]', struct('FLUX', single([1 2 3]')));
%      hduinfo('cat.fits')               % the primary HDU and two tables
%
%   See also COLLOAD, ROWSTORE, COLINFO, CARDSTORE.
