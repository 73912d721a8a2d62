%CARDDROP Delete a keyword from a FITS header.
%   CARDDROP(FILE, KEYWORD) deletes the first card named KEYWORD, with any
%   CONTINUE cards of its value, from the header of the HDU that FILE
%   selects in an existing FITS file: the primary HDU for a plain name,
%   extension 1 for 'f.fits[1]', the extension named SCI with EXTVER 2 for
%   'f.fits[SCI,2]'. The keyword is taken without outer blanks and without a
%   HIERARCH prefix; CFITSIO matches the name without regard to case. Where
%   the HDU holds CHECKSUM or DATASUM, both are updated, unless KEYWORD is
%   one of them.
%
%   SIMPLE, BITPIX, every keyword beginning with NAXIS, and XTENSION, PCOUNT,
%   GCOUNT, TFIELDS, TFORMn, TBCOLn and THEAP, in any case, are refused: they
%   describe the HDU; so are CONTINUE and a bare HIERARCH, which belong to
%   other cards.
%
%   CARDDROP returns nothing: asking for a result is refused ("Too many
%   output arguments.") before the file is touched.
%
%   Errors: "Could not open file for writing." (diagnostic 16) for a missing
%   or read-only file, or a name with an image section, a filter or another
%   driver than disk files (status 104, with the tembra:unwritableName hint); "Could not delete keyword." for a refused keyword
%   (19), a keyword holding ?, * or # or a character outside printable ASCII
%   (18, status 207), or one the header does not hold (18, with CFITSIO's
%   status code).
%
%   Example:
%      cardstore('image.fits', struct('OBJECT', 'M31', 'CALIB', true));
%      carddrop('image.fits', 'CALIB');
%      isfield(cardload('image.fits'), 'CALIB')     % false
%
%   See also CARDLOAD, CARDSTORE, PIXLOAD, PIXLOADBOX, PIXSTORE, PIXSTOREBOX.
