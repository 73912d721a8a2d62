%CARDSTORE Write struct fields as keywords of the primary header of a FITS file.
%   CARDSTORE(FILE, H) writes each field of the struct H (of its first
%   element when H is a struct array) as a keyword of the primary header of
%   FILE, in field order, updating a keyword the header has and appending
%   one it lacks. A file that does not exist is created with a 1x1 image of
%   unsigned bytes (BITPIX 8).
%
%   Field values and the keyword types they give:
%
%      class                        keyword
%      -------------------------    -------------------------------------
%      logical                      logical (T or F)
%      double, single               floating point (complex: the real part)
%      int8, uint8, int16, uint16,  integer
%      int32, uint32
%      char                         string, in long-string form when long;
%                                   a char matrix is read column by column
%
%   Fields named SIMPLE, BITPIX, END or beginning with NAXIS, in any case,
%   are never written, so a struct returned by CARDLOAD can be stored back.
%   A field whose value is neither a scalar nor text (empty, 1x2, ...) is
%   skipped with the warning "A header field will not be written.".
%
%   Errors: "Cannot continue." (diagnostic 25) for a scalar of another class
%   (int64, uint64, cell, struct, function handle); "Could not write key."
%   (27) when CFITSIO refuses a keyword (a NaN value, for one); "Could not
%   create new FITS file." (20), "Could not open file for writing." (23) and
%   others for file failures. Fields before the failing one are written.
%
%   Example:
%      cardstore('image.fits', struct('OBJECT', 'M31', 'EXPTIME', 30, 'CALIB', true));
%      h = cardload('image.fits')     % BITPIX 8, NAXIS1 1, ..., OBJECT 'M31', EXPTIME 30
%
%   See also CARDLOAD, CARDDROP, PIXLOAD, PIXLOADBOX, PIXSTORE, PIXSTOREBOX.
