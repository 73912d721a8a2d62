%PIXLOAD Read a FITS image.
%   X = PIXLOAD(FILE) returns the whole image of the HDU that FILE selects:
%   the primary HDU of the FITS file for a plain name.
%   X has one dimension per image axis, NAXIS1 rows, NAXIS2 columns and so
%   on: element (i, j, ...) is pixel (i, j, ...), nothing is transposed. A
%   one-axis image comes back as a column.
%
%   X = PIXLOAD('FILE.fits[1]') reads the image of extension 1, as
%   CFITSIO's extended file names select it; X = PIXLOAD('FILE.fits[SCI,2]')
%   that of the extension named SCI with EXTVER 2. That is the name to give for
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
%   X = PIXLOAD(FILE, 'physical') returns the values the header means, in
%   a class that holds them exactly (astropy's rules), and reads BITPIX 64:
%
%      BITPIX    BSCALE, BZERO             class
%      ------    ----------------------    ------
%        8       none                      uint8
%        8       1, -128                   int8
%       16       none                      int16
%       16       1, 32768                  uint16
%       32       none                      int32
%       32       1, 2147483648             uint32
%       64       none                      int64
%       64       1, 9223372036854775808    uint64
%      8, 16     any other                 single
%     32, 64     any other                 double
%      -32       any                       single, scaled
%      -64       any                       double, scaled
%
%   BLANK pixels of an integer image are NaN where the class is single or
%   double, and their scaled value in an integer class.
%   X = PIXLOAD(FILE, 'raw') returns the stored values, BSCALE, BZERO and
%   BLANK not applied, in the class of the table above (int64 for BITPIX
%   64). The mode is compared without regard to case; any other mode is
%   refused with "Unknown mode: the mode must be 'physical' or 'raw'." When
%   a read without mode fails on unsigned values (BZERO 32768, 2147483648
%   or -128) or truncates scaled ones, the warning tembra:physicalValues
%   says so.
%
%   Errors: "Unable to open FITS file." (diagnostic 1) for a missing or
%   non-FITS file; "Cannot continue." (52) for BITPIX 64 without a mode;
%   "Could not close file." (12) when the read fails: pixels missing from a
%   file cut short, a scaled value the class cannot hold (status 412), no
%   axes or more than nine (status 320). Where the primary HDU has no axes and an extension
%   holds an image, the warning tembra:imageInExtension names the extension
%   to read (FILE[1]). Every error carries an identifier (err.identifier):
%   tembra:args, tembra:open, tembra:image, tembra:read, ... (listed in
%   docs/reference.md).
%
%   Example:
%      pixstore('image.fits', int16(magic(64)));
%      x = pixload('image.fits');            % 64 x 64 int16
%      imagesc(x.'); axis xy image; colorbar;   % pixel (1,1) at the lower left, as in ds9
%      pixstore('camera.fits', uint16([0 40000; 65535 1]), 'physical');
%      c = pixload('camera.fits', 'physical');   % uint16, as stored by the camera
%      s = pixload('camera.fits', 'raw');        % int16: the stored values, c - 32768
%
%   See also PIXLOADBOX, PIXSTORE, PIXSTOREBOX, CARDLOAD, CARDSTORE, CARDDROP.
