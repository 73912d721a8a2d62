function [pixels, bitpix] = astro_image(file)
% The primary image of FILE as astropy reads it, as a double array with
% NAXIS1 rows, NAXIS2 columns and so on.
image = astro('image', file);
bitpix = image.bitpix;
shape = image.shape(:)';
if numel(shape) == 1
    shape = [shape 1];
end
pixels = reshape(double(image.values), shape);
end
