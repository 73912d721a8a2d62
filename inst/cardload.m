%CARDLOAD Read the primary header of a FITS file as a struct.
%   H = CARDLOAD(FILE) returns the primary header of the FITS file FILE as a
%   1x1 struct with one field per header card, in card order, named after the
%   card's keyword (DATE-OBS stays DATE-OBS; a blank card gives a field with
%   an empty name). CARDLOAD('FILE.fits[1]') reads the header of extension 1
%   instead (of a tile-compressed image, the compressed table's cards).
%
%   Skipped cards: SIMPLE and EXTEND in fixed format, LONGSTRN, and COMMENT
%   cards whose text starts in column 10. Everything else is kept, BITPIX,
%   NAXIS and NAXISn included. Where several cards share a name (HISTORY,
%   COMMENT, blank cards, a repeated keyword) the field holds the first
%   card's value.
%
%   Values are typed by the first character of the value text, after the
%   comment is cut off:
%
%      value text                  field value
%      -----------------------     -----------------------------------------
%      empty                       double 0
%      'quoted'                    char, without the quotes and trailing blanks
%      T or F (any case)           logical true or false
%      digit, - or . with a .      double
%      digit or - without a .      int32 (saturated at the int32 limits)
%      anything else (+5, (1,2))   char, the text as it stands
%
%   Long strings continued over CONTINUE cards come back as their first part.
%
%   Errors: "Unable to open FITS file." (diagnostic 1) for a missing,
%   unreadable or non-FITS file; "Could not access header." (2, 3) and
%   "Could not close file." (4) for CFITSIO failures. Each is preceded by a
%   line such as "1  An error occurred: 104" giving CFITSIO's status code.
%
%   Example:
%      pixstore('image.fits', zeros(64, 32, 'single'), struct('OBJECT', 'M31'));
%      h = cardload('image.fits');
%      fprintf('%d x %d pixels of %s\n', h.NAXIS1, h.NAXIS2, h.OBJECT);
%
%   See also CARDSTORE, CARDDROP, PIXLOAD, PIXLOADBOX, PIXSTORE, PIXSTOREBOX.
