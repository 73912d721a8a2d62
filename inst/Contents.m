% tembra: the primary HDU of FITS files, through CFITSIO.
%
% Header keywords
%   cardload    - Read the primary header of a FITS file as a struct.
%   cardstore   - Write struct fields as keywords of the primary header.
%   carddrop    - Delete a keyword from the primary header.
%
% Files
%   hduinfo     - List the HDUs of a FITS file.
%
% Primary image
%   pixload     - Read the primary image of a FITS file.
%   pixloadbox  - Read a box of the primary image.
%   pixstore    - Write an array as the primary image.
%   pixstorebox - Write an array into part of the primary image.
