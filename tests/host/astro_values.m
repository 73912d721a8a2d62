function pixels = astro_values(file, hdu, scaling)
% The pixels of the primary image of FILE (or of HDU, a number) as
% astropy's getdata returns them, in the class of its dtype, NAXIS1 rows;
% SCALING 'stored' gives the stored values, unscaled.
if nargin < 2
    hdu = 0;
end
if nargin < 3
    scaling = 'scaled';
end
values_file = [tempname(tempdir(), sprintf('tembra-%d-', getpid())) '.bin'];
image = astro('values', file, values_file, sprintf('%d', hdu), scaling);
classes = struct('uint8', 'uint8', 'int8', 'int8', 'int16', 'int16', 'uint16', 'uint16', 'int32', 'int32', ...
                 'uint32', 'uint32', 'int64', 'int64', 'uint64', 'uint64', 'float32', 'single', 'float64', 'double');
pixels = read_values(values_file, classes.(image.dtype), image.shape);
end
