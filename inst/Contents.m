% tembra: FITS headers, images and tables through CFITSIO.
% Every function works on the HDU a file name selects: the primary HDU for
% a plain name, extension N for 'f.fits[N]', the extension named SCI for
% 'f.fits[SCI]', the one named SCI with EXTVER 2 for 'f.fits[SCI,2]'.
%
% Header keywords
%   cardload    - Read a FITS header as a struct.
%   cardstore   - Write struct fields as keywords of a FITS header.
%   carddrop    - Delete a keyword from a FITS header.
%
% Files
%   hduinfo     - List the HDUs of a FITS file.
%
% Tables
%   colload     - Read the columns of a FITS table.
%   colinfo     - Describe the columns of a FITS table.
%   colstore    - Write a struct of columns as a FITS binary table.
%   rowstore    - Write rows of a struct of columns into a FITS binary table.
%
% Images
%   pixload     - Read a FITS image.
%   pixloadbox  - Read a box of a FITS image.
%   pixstore    - Write an array as a FITS image.
%   pixstorebox - Write an array into part of a FITS image.
