%PIXSTOREBOX Write an array into part of a FITS image.
%   PIXSTOREBOX(FILE, X, FIRST) writes the numeric array X into the image of
%   the HDU that FILE selects in an existing FITS file (the primary HDU for
%   a plain name, extension 1 for 'f.fits[1]', the extension named SCI with
%   EXTVER 2 for 'f.fits[SCI,2]'), with element (i, j, ...) at pixel
%   (FIRST(1) + i - 1, FIRST(2) + j - 1, ...). FIRST is a 1xNAXIS row vector
%   of 1-based coordinates of any real numeric class. Where the image has
%   more axes than X has dimensions, the box is one pixel thick there. The
%   image keeps its size and BITPIX: CFITSIO converts X to it. Every pixel
%   outside the box keeps its value.
%
%   X may be double, single, uint8, int16, uint16, int32 or uint32; other
%   classes, sparse and complex arrays are refused ("Cannot continue.",
%   diagnostic 51) before anything is written. Into an image of more than
%   seven axes only the whole image can be written: CFITSIO writes boxes of
%   at most seven axes (51, status 320).
%
%   Values that an integer image cannot hold once its BSCALE and BZERO are
%   applied, and NaN, are refused before anything is written ("Could not
%   write the image to the FITS file.", 15, status 412). A box into a
%   losslessly tile-compressed image (integers, floats written with 'q 0')
%   rewrites the image in a copy of the file, every other pixel as it was;
%   into quantized floating-point tiles it is refused before anything is
%   written (15, status 413, hint tembra:compressedImage): compressed anew,
%   they would change pixels outside the box.
%
%   PIXSTOREBOX(FILE, X, FIRST, H) first writes the fields of the struct H
%   as header keywords, as CARDSTORE does: BSCALE, BZERO and BLANK fields
%   that would change the image's scaling are skipped with the warning
%   tembra:scalingKept.
%
%   PIXSTOREBOX(FILE, X, FIRST, MODE) and PIXSTOREBOX(FILE, X, FIRST, H,
%   MODE) write in a mode, compared without regard to case: 'physical' also
%   takes int8, int64 and uint64 arrays, converted through the image's
%   scaling; 'raw' stores the values of X as they are, unscaled (int64
%   arrays too). Values the image cannot hold are refused before anything
%   is written (diagnostic 15, status 412); any other mode with "Unknown
%   mode: the mode must be 'physical' or 'raw'." With six or more arguments
%   the fourth and later ones are ignored.
%
%   Errors: "Could not open file for reading." (5) for a missing file; the
%   coordinate errors of PIXLOADBOX (36 to 47) for a box that does not fit,
%   raised before anything is written.
%
%   Example:
%      pixstore('image.fits', zeros(512));
%      pixstorebox('image.fits', ones(8), [100 100]);   % an 8 x 8 block of ones
%      pixloadbox('image.fits', [99 99], [100 100])      % [0 0; 0 1]
%      pixstore('counts.fits', zeros(4, 'uint16'), 'physical');
%      pixstorebox('counts.fits', uint16([65535 40000]), [1 1], 'physical');
%
%   See also PIXSTORE, PIXLOAD, PIXLOADBOX, CARDLOAD, CARDSTORE, CARDDROP.
