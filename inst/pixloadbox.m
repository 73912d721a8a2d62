%PIXLOADBOX Read a box of a FITS image.
%   X = PIXLOADBOX(FILE, FIRST, LAST) returns the hyper-rectangle of the
%   image of the HDU that FILE selects (the primary HDU for a plain name)
%   between the pixels FIRST and LAST, both included. FIRST
%   and LAST are 1xNAXIS row vectors of 1-based coordinates, first axis
%   first, of any real numeric class; a fractional value is truncated toward
%   the first pixel. X has the class PIXLOAD would give, and dimension k is
%   as long as the box along axis k. PIXLOADBOX('FILE.fits[1]', FIRST, LAST)
%   reads from the image of extension 1, and 'FILE.fits[SCI,2]' from that
%   of the extension named SCI with EXTVER 2, as PIXLOAD does.
%
%   X = PIXLOADBOX(FILE, FIRST, LAST, MODE) reads in the mode 'physical'
%   (the values the header means, in the class that holds them exactly) or
%   'raw' (the stored values, unscaled), with the classes of PIXLOAD's
%   table (help pixload).
%
%   Errors, after the image has been described:
%      "Invalid coordinate."               FIRST or LAST is not a 1xNAXIS row
%                                          vector (diagnostics 40 to 47), or
%                                          not real numeric
%      "Starting coordinate out of range." a component of FIRST is below 1,
%                                          beyond the axis or NaN (36)
%      "Ending coordinate out of range."   the same for LAST (37)
%      "Invalid subset (hyper)region."     FIRST beyond LAST on an axis (38)
%   and "Could not open file for reading." (5) for a missing file.
%
%   Examples:
%      pixstore('image.fits', single(rand(512)));
%      box = pixloadbox('image.fits', [100 200], [163 263]);   % 64 x 64
%      pixstore('cube.fits', zeros(64, 64, 8, 'int16'));
%      plane = pixloadbox('cube.fits', [1 1 5], [64 64 5]);    % plane 5, 64 x 64
%      pixstore('counts.fits', uint16(randi(65535, 64)), 'physical');
%      corner = pixloadbox('counts.fits', [1 1], [8 8], 'physical');   % 8 x 8 uint16
%
%   See also PIXLOAD, PIXSTORE, PIXSTOREBOX, CARDLOAD, CARDSTORE, CARDDROP.
