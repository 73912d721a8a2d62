%CARDDROP Delete a keyword from the primary header of a FITS file.
%   CARDDROP(FILE, KEYWORD) deletes the first card named KEYWORD from the
%   primary header of the existing FITS file FILE. CFITSIO matches the name
%   without regard to case.
%
%   SIMPLE, BITPIX and every keyword beginning with NAXIS, in any case, are
%   refused: they describe the image.
%
%   Errors: "Could not open file for writing." (diagnostic 16) for a missing
%   or read-only file; "Could not delete keyword." for a refused keyword
%   (19) or one the header does not hold (18, with CFITSIO's status code).
%
%   Example:
%      cardstore('image.fits', struct('OBJECT', 'M31', 'CALIB', true));
%      carddrop('image.fits', 'CALIB');
%      isfield(cardload('image.fits'), 'CALIB')     % false
%
%   See also CARDLOAD, CARDSTORE, PIXLOAD, PIXLOADBOX, PIXSTORE, PIXSTOREBOX.
