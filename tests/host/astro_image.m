function [pixels, bitpix] = astro_image(file, hdu)
% The primary image of FILE (or that of HDU, a number) as astropy reads it,
% as a double array with NAXIS1 rows, NAXIS2 columns and so on.
if nargin < 2
    hdu = 0;
end
values_file = [tempname(tempdir(), sprintf('tembra-%d-', getpid())) '.bin'];
image = astro('image', file, values_file, sprintf('%d', hdu));
pixels = read_values(values_file, 'double', image.shape);
bitpix = image.bitpix;
end
