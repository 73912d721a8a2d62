%CARDSTORE Write struct fields as keywords of a FITS header.
%   CARDSTORE(FILE, H) writes each field of the struct H (of its first
%   element when H is a struct array) as a keyword of the header of the HDU
%   that FILE selects (the primary HDU for a plain name, extension 1 for
%   'f.fits[1]', the extension named SCI with EXTVER 2 for 'f.fits[SCI,2]'),
%   in field order, updating a keyword the header has and appending one it
%   lacks. A file that does not exist is created with a 1x1 image of
%   unsigned bytes (BITPIX 8); a name that selects an HDU of a missing file
%   creates nothing.
%
%   Field values and the keyword types they give:
%
%      class                        keyword
%      -------------------------    -------------------------------------
%      logical                      logical (T or F)
%      double, single               real, in the shortest form that reads
%                                   back exactly (a whole double of EXTVER,
%                                   EXTLEVEL, BLANK or WCSAXES as integer);
%                                   complex values as complex
%      int8 to int64, uint8 to      integer, exactly
%      uint64
%      char                         string, in long-string form when long;
%                                   a char matrix is read column by column
%
%   Fields named SIMPLE, BITPIX, END, CONTINUE, HIERARCH, XTENSION, PCOUNT,
%   GCOUNT, TFIELDS, THEAP or beginning with NAXIS, TFORMn or TBCOLn, in any
%   case and with outer blanks or a HIERARCH prefix, are never written, so a struct returned by CARDLOAD can be stored back. A field
%   named COMMENT, HISTORY or the blank name with a char value adds new
%   cards holding the text; other values are skipped for them. A field whose
%   value is neither a scalar nor text (empty, 1x2, ...) is skipped with the
%   warning "A header field will not be written." (tembra:field). Where the HDU holds
%   CHECKSUM or DATASUM, both are updated; a field whose value the card
%   already holds (as CARDLOAD reads it, reals bit for bit) leaves the card,
%   comment included, as it is; so does the double 0 CARDLOAD reads of a
%   card without value, which a new comment leaves without value; CHECKSUM
%   and DATASUM fields of H
%   are never written as given. BSCALE, BZERO and BLANK fields that would
%   change the scaling of an HDU holding pixels are skipped with the warning
%   tembra:scalingKept: to rescale, write the image anew with PIXSTORE.
%
%   CARDSTORE(FILE, H, C) writes each keyword whose field in H has a char
%   field of the same name in the 1x1 struct C with that text as its
%   comment (cut where the card ends, as CFITSIO cuts it); the others keep
%   the comment they had. [H, C] = CARDLOAD(FILE) gives such a C. The
%   cells of C.COMMENT, C.HISTORY and C.('') are written as cards after the
%   last card of their name (at the end of the header when it has none),
%   except the leading run of cells that the header already holds in the
%   same order: [H, C] = CARDLOAD(FILE); CARDSTORE(FILE, H, C) leaves the
%   header byte for byte, blank cards and separators such as
%   '              / TARGET INFORMATION' included, and a cell added at the
%   end adds that one card. A text in H.HISTORY or H.COMMENT goes after the
%   cells of C. A C that is no 1x1 struct is refused with "The comments
%   must be a 1x1 struct array."
%
%   Every field is checked before the file is opened, so a refused call
%   changes nothing: "Cannot continue." (diagnostic 25) for a scalar of
%   another class (cell, struct, function handle); "Could not write key."
%   (27) for NaN or Inf (status 402), text or a name outside printable
%   ASCII, a name holding ?, * or #, or a HIERARCH name too long for its
%   card (207). "Could not create new FITS file." (20), "Could not open file
%   for writing." (23) and others report file failures.
%
%   Example:
%      cardstore('image.fits', struct('OBJECT', 'M31', 'EXPTIME', 30, 'CALIB', true));
%      h = cardload('image.fits')     % BITPIX 8, NAXIS1 1, ..., OBJECT 'M31', EXPTIME 30
%      cardstore('image.fits', struct('EXPTIME', 60), struct('EXPTIME', 'seconds'));
%
%   See also CARDLOAD, CARDDROP, PIXLOAD, PIXLOADBOX, PIXSTORE, PIXSTOREBOX.
