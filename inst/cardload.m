%CARDLOAD Read a FITS header as a struct.
%   H = CARDLOAD(FILE) returns the header of the HDU that FILE selects (the
%   primary HDU for a plain name, extension 1 for 'f.fits[1]', the
%   extension named SCI with EXTVER 2 for 'f.fits[SCI,2]') as a
%   1x1 struct with one field per header card, in card order, named after the
%   card's keyword (DATE-OBS stays DATE-OBS; HIERARCH ESO DET CHIP TEMP gives
%   the field 'ESO DET CHIP TEMP'; a blank card gives a field with an empty
%   name). Of a tile-compressed image in 'FILE.fits[1]' it returns the
%   image's own header, as CFITSIO converts the table's. In Octave a name
%   that is no identifier is reached as H.('DATE-OBS'); MATLAB documents
%   field names as identifiers: find such a field among FIELDNAMES(H), with
%   its value in STRUCT2CELL(H).
%
%   Skipped cards: SIMPLE and EXTEND in fixed format, LONGSTRN, and COMMENT
%   cards whose text starts in column 10. Everything else is kept, BITPIX,
%   NAXIS and NAXISn included. Where several cards share a name (HISTORY,
%   COMMENT, blank cards, a repeated keyword) the field holds the first
%   card's value.
%
%   Values are typed as the FITS standard writes them:
%
%      value                       field value
%      -----------------------     -----------------------------------------
%      empty                       double 0
%      'quoted'                    char: the text up to the closing quote,
%                                  '' read as one quote, without trailing
%                                  blanks; continued over CONTINUE cards
%                                  when it ends in &
%      T or F (any case)           logical true or false
%      integer (16, +5)            int32; int64 beyond int32; uint64 for a
%                                  positive one beyond int64; double beyond
%      real (1.0, 1E3, 7.4D-4)     double
%      (1.5, 2.0)                  complex double
%      anything else               char, the text as it stands
%
%   COMMENT, HISTORY, CONTINUE and blank cards give double 0.
%
%   [H, C] = CARDLOAD(FILE) also returns the comments: C has the fields of
%   H. For a keyword with a value the field holds its comment as char (''
%   when the card has none; a long string's comments joined over its
%   cards); for COMMENT, HISTORY and the blank name a cell column with the
%   text of every such card, in card order.
%
%   [H, C, CARDS] = CARDLOAD(FILE) also returns the header's cards as the
%   file stores them: an N x 80 char matrix, one card a row in file order,
%   through the END card (blank cards before END included, a long string
%   as its CONTINUE cards), so that DISP(CARDS) shows the header as FITS
%   writes it. Of a tile-compressed image, the cards CFITSIO makes of the
%   image's header.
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
%      [h, c] = cardload('image.fits');
%      c.NAXIS1                          % 'length of data axis 1'
%      [h, c, cards] = cardload('image.fits');
%      disp(cards)                       % SIMPLE = T ... END
%
%   See also CARDSTORE, CARDDROP, PIXLOAD, PIXLOADBOX, PIXSTORE, PIXSTOREBOX.
