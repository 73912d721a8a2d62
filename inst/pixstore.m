%PIXSTORE Write an array as a FITS image.
%   PIXSTORE(FILE, X) writes the numeric array X as the whole image of the
%   HDU that FILE selects (the primary HDU for a plain name, extension 1
%   for 'f.fits[1]', the extension named SCI with EXTVER 2 for
%   'f.fits[SCI,2]'), creating the file when it does not exist. The image takes the
%   size of X (a vector gives a two-axis image) and the BITPIX of its class:
%
%      class             BITPIX
%      --------------    ------
%      double              -64
%      single              -32
%      uint8                 8
%      int16, uint16        16
%      int32, uint32        32
%
%   uint16 and uint32 values must fit the signed type of their width,
%   unless H sets BZERO (32768, 2147483648); values the image cannot hold
%   are refused before the file is touched. The BSCALE, BZERO and BLANK of
%   the image that X replaces are removed unless H sets them.
%   int8, logical, char, int64, uint64, cell, struct, sparse and complex
%   arrays and arrays of more than nine dimensions are refused before any
%   file is touched. An empty array writes an image without pixels.
%
%   An existing file keeps the keywords of the header and the other HDUs;
%   the image is replaced. A leading ! ('!FILE') writes
%   the file anew instead. PIXSTORE('FILE[+]', X) appends X as a new image
%   extension after the last HDU of FILE, however many it holds when the
%   write begins (two processes appending at once both keep their image);
%   of a missing FILE it writes an empty primary HDU, then X as extension
%   1. Only PIXSTORE takes '[+]'. PIXSTORE('FILE[N]', X), where FILE has N
%   HDUs, appends too, and PIXSTORE('FILE[1]', X) of a missing FILE writes
%   an empty primary HDU and X; where FILE holds more than N HDUs,
%   'FILE[N]' replaces extension N instead.
%
%   PIXSTORE('FILE[compress TYPE T1,T2; q LEVEL]', X) writes X
%   tile-compressed, with CFITSIO's compression request: TYPE RICE_1 (the
%   default), GZIP_1, GZIP_2, HCOMPRESS_1 or PLIO_1, tiles T1 x T2 (whole
%   rows by default), floating-point values quantized at LEVEL ('qz LEVEL'
%   with SUBTRACTIVE_DITHER_2, 'q 0' lossless with GZIP), 's SCALE' for
%   HCOMPRESS. The image goes in an extension: of a missing FILE after an
%   empty primary HDU; 'FILE[+][compress]' appends it, 'FILE[N][compress]'
%   replaces extension N, keeping its other keywords. NaN of a quantized
%   image become null pixels, which read back as NaN; the HDU gets
%   CHECKSUM and DATASUM. Written over a compressed image ('FILE[N]'), X is
%   compressed the same way: type, tiles and quantization.
%
%   PIXSTORE(FILE, X, H) first writes the fields of the struct H as header
%   keywords, as CARDSTORE does. For a single or double X, the BSCALE, BZERO
%   and BLANK fields of H are not written, in any mode: they would change
%   the stored values. CHECKSUM and DATASUM fields are not copied: the
%   image's checksums are computed. NAXIS and NAXISn fields that agree with
%   the size of X (lengths of 1 aside) give the image their axes, so that
%   PIXSTORE(NEW, PIXLOAD(F), CARDLOAD(F)) keeps a one-axis image one axis.
%
%   PIXSTORE(FILE, X, H, C), where C is a struct such as the comments
%   [H, C] = CARDLOAD(F) returns, writes the keywords of H with the comments
%   of the fields of the same name in C, and the cells of C.COMMENT,
%   C.HISTORY and C.('') as cards after the last card of their name, those
%   the header already holds in order aside, as CARDSTORE(FILE, H, C) does:
%   a header copied with its comments and commentary in one call and one
%   write. A text in H.HISTORY or H.COMMENT goes after the copied cells.
%   The fields of C must be texts: a char row for a keyword, a cell array
%   of texts for COMMENT, HISTORY and the blank name; other comments are
%   refused before any file is touched. A struct in the fourth place makes
%   this form; PIXSTORE(FILE, X, H, C, MODE) writes it in a mode.
%
%   PIXSTORE(FILE, X, MODE) and PIXSTORE(FILE, X, H, MODE) write in a mode,
%   compared without regard to case:
%      'physical'  int8, uint16, uint32, int64 and uint64 arrays are stored
%                  with BITPIX 8, 16, 32, 64, 64 and the BZERO of their
%                  convention (-128, 32768, 2147483648, 0,
%                  9223372036854775808; BSCALE 1), so that
%                  PIXLOAD(FILE, 'physical') and astropy read X exactly;
%                  other classes as the table above
%      'raw'       the values of X are stored as they are, whatever
%                  scaling H sets; int64 arrays as BITPIX 64
%   Any other mode is refused with "Unknown mode: the mode must be
%   'physical' or 'raw'." before any file is touched. With five or more
%   arguments the third and later ones are ignored, unless the fourth is
%   the comments of PIXSTORE(FILE, X, H, C, MODE).
%
%   Errors: "Cannot continue." (diagnostic 32 or 51) for an array that cannot
%   be written; "Could not write the image to the FITS file." (15) for a
%   value the image cannot hold (status 412); the errors of CARDSTORE for
%   the header.
%
%   Example:
%      pixstore('flat.fits', single(ones(512)), struct('OBJECT', 'flat'));
%      pixstore('dark.fits', uint16(60000 * ones(64)), 'physical');   % BITPIX 16, BZERO 32768
%      [h, c] = cardload('dark.fits');
%      h.HISTORY = 'Scaled by 1/4';
%      pixstore('scaled.fits', single(pixload('dark.fits', 'physical')) / 4, h, c);
%      pixstore('flat.fits[+]', single(zeros(512)));                  % appends extension 1
%      pixstore('flat.fits[+][compress RICE_1; q 8]', single(ones(512)));  % extension 2, compressed
%
%   See also PIXSTOREBOX, PIXLOAD, PIXLOADBOX, CARDLOAD, CARDSTORE, CARDDROP.
