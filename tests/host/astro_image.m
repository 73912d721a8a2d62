function [pixels, bitpix] = astro_image(file, hdu)
% The primary image of FILE (or that of HDU, a number) as astropy reads it,
% as a double array with NAXIS1 rows, NAXIS2 columns and so on.
if nargin < 2
    hdu = 0;
end
values_file = [tempname() '.bin'];
image = astro('image', file, values_file, sprintf('%d', hdu));
fid = fopen(values_file, 'r');
values = fread(fid, Inf, 'double');
fclose(fid);
delete(values_file);
bitpix = image.bitpix;
shape = image.shape(:)';
if numel(shape) == 1
    shape = [shape 1];
end
pixels = reshape(values, shape);
end
