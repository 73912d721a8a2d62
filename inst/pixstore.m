%PIXSTORE Write an array as the primary image of a FITS file.
%   PIXSTORE(FILE, X) writes the numeric array X as the whole primary image
%   of FILE, creating the file when it does not exist. The image takes the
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
%   An existing file keeps the keywords of its primary header and its
%   extensions; its primary image is replaced. A leading ! ('!FILE') writes
%   the file anew instead.
%
%   PIXSTORE(FILE, X, H) first writes the fields of the struct H as header
%   keywords, as CARDSTORE does. With four or more arguments the third and
%   later ones are ignored.
%
%   Errors: "Cannot continue." (diagnostic 32 or 51) for an array that cannot
%   be written; "Could not write the image to the FITS file." (15) for a
%   value the image cannot hold (status 412); the errors of CARDSTORE for
%   the header.
%
%   Example:
%      pixstore('flat.fits', single(ones(512)), struct('OBJECT', 'flat'));
%
%   See also PIXSTOREBOX, PIXLOAD, PIXLOADBOX, CARDLOAD, CARDSTORE, CARDDROP.
