%HDUINFO List the HDUs of a FITS file.
%   INFO = HDUINFO(FILE) returns a 1xN struct array with one element per
%   HDU of the FITS file FILE, in file order, whatever HDU the name selects
%   ('f.fits[2]' lists the HDUs of f.fits). Its fields:
%
%      index      the N of 'FILE[N]' that reads the HDU: 0 for the primary
%      name       EXTNAME, '' when the header has none
%      version    EXTVER, 1 when the header has none: 'FILE[SCI,2]' reads
%                 the HDU named SCI of version 2
%      type       'image', 'compressed image', 'binary table' or
%                 'ascii table'
%      size       an image's axis lengths as a row, NAXIS1 first ([] for
%                 none); a table's [rows columns]
%      class      the class PIXLOAD(FILE) returns for the image: '' for a
%                 table, an image without axes and BITPIX 64
%      physical   the class PIXLOAD(FILE, 'physical') returns ('' for a
%                 table and an image without axes)
%
%   A tile-compressed image shows the image it holds: its BITPIX and axes.
%   Only headers are read.
%
%   HDUINFO(FILE) without an output prints one line per HDU instead; where
%   the physical mode reads an image in another class, the line gives both,
%   as int16 (uint16 with 'physical').
%
%   Errors: "Could not list the HDUs." (diagnostic 60) for a missing,
%   unreadable or non-FITS file; "Could not read the HDUs." (61) when
%   CFITSIO cannot move to an HDU or read its size. Each is preceded by a
%   line such as "60 An error occurred: 104" giving CFITSIO's status code.
%
%   Example:
%      pixstore('image.fits', zeros(64, 32, 'single'));
%      info = hduinfo('image.fits');
%      info(1).size                      % [64 32]
%      info(1).class                     % 'single'
%      hduinfo('image.fits')             % prints the listing
%
%   See also CARDLOAD, PIXLOAD, PIXLOADBOX.
