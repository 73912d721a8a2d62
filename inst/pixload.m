%PIXLOAD Read the primary image of a FITS file.
%   X = PIXLOAD(FILE) returns the whole primary image of the FITS file FILE.
%   X has one dimension per image axis, NAXIS1 rows, NAXIS2 columns and so
%   on: element (i, j, ...) is pixel (i, j, ...), nothing is transposed. A
%   one-axis image comes back as a column.
%
%   X = PIXLOAD('FILE.fits[1]') reads the image of extension 1 instead, as
%   CFITSIO's extended file names select it. That is the name to give for
%   a file whose primary HDU holds no image (most archive files, and every
%   tile-compressed image, which lives in an extension): the plain name
%   fails at diagnostic 12 with status 320.
%
%   The class follows BITPIX; CFITSIO applies BSCALE and BZERO on the way,
%   which do not change the class:
%
%      BITPIX    class
%      ------    ------
%        8       uint8
%       16       int16
%       32       int32
%      -32       single
%      -64       double
%
%   NaN pixels stay NaN; BLANK values of integer images come as stored.
%   An image with an axis of length 0 comes back empty.
%
%   Errors: "Unable to open FITS file." (diagnostic 1) for a missing or
%   non-FITS file; "Cannot continue." (52) for BITPIX 64; "Could not close
%   file." (12) when the read fails: pixels missing from a file cut short, a
%   scaled value the class cannot hold (status 412), no axes or more than
%   nine (status 320). Where the primary HDU has no axes and an extension
%   holds an image, the warning tembra:imageInExtension names the extension
%   to read (FILE[1]). Every error carries an identifier (err.identifier):
%   tembra:args, tembra:open, tembra:image, tembra:read, ... (README).
%
%   Example:
%      pixstore('image.fits', int16(magic(64)));
%      x = pixload('image.fits');            % 64 x 64 int16
%      imagesc(x'); axis image; colorbar;    % rows are NAXIS1: transpose to show x across
%
%   See also PIXLOADBOX, PIXSTORE, PIXSTOREBOX, CARDLOAD, CARDSTORE, CARDDROP.
