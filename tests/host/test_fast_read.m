function cases = test_fast_read()
% pixload reads a plain data unit as bytes; a name with an HDU part
% ([0]) makes CFITSIO's own reader read the same image, so the two must
% agree bit for bit, and wherever the bytes are not the pixels CFITSIO's
% reader alone decides.
cases = {
    'pixload reads every BITPIX and 1 to 9 axes bit for bit as CFITSIO''s reader', @small_images
    'pixload reads images above the threaded size bit for bit as CFITSIO''s reader', @large_images
    'pixload and pixloadbox read the same whole image', @whole_box
    'pixload leaves scaled, compressed, gzipped and section images to CFITSIO', @fallbacks
    'pixload fails on a data unit without its padding, or cut, as CFITSIO''s reader does', @short_files
    };
end

% The same class, size and bits from the byte reader and from CFITSIO's.
function check_same_bits(file)
fast = pixload(file);
reference = pixload([file '[0]']);
check(strcmp(class(fast), class(reference)), '%s: class %s, CFITSIO''s %s', file, class(fast), class(reference));
check(isequal(size(fast), size(reference)), '%s: size %s, CFITSIO''s %s', file, ...
      mat2str(size(fast)), mat2str(size(reference)));
check(isequal(typecast(fast(:), 'uint8'), typecast(reference(:), 'uint8')), '%s: the bits differ', file);
end

function small_images(context)
for type = {'u1', 'i2', 'i4', 'f4', 'f8'}
    for naxis = 1:9
        check_same_bits(fullfile(context.fixtures, sprintf('bytes_%s_%d.fits', type{1}, naxis)));
    end
end
% The special values are the first pixels.
f8 = pixload(fullfile(context.fixtures, 'bytes_f8_4.fits'));
check(isequal(dec2hex(typecast(f8(1:8), 'uint64')), ...
              ['7FF8000000000000'; 'FFF8000000000001'; '7FF0000000000001'; '7FF7FFFFFFFFFFFF'; ...
               '7FF0000000000000'; 'FFF0000000000000'; '8000000000000000'; '0000000000000001']), ...
      'NaN payloads, infinities, negative zero or the least subnormal changed');
f4_file = fullfile(context.fixtures, 'bytes_f4_9.fits');
check_equal(double(pixload(f4_file)), astro_image(f4_file), 'nine axes against astropy');
end

function large_images(context)
for type = {'f8', 'f4', 'i2', 'u1'}
    check_same_bits(fullfile(context.fixtures, ['bytes_large_' type{1} '.fits']));
end
file = fullfile(context.fixtures, 'bytes_large_i2.fits');
check_equal(double(pixload(file)), astro_image(file), 'a large image against astropy');
end

function whole_box(context)
file = fullfile(context.fixtures, 'bytes_large_f4.fits');
image = pixload(file);
box = pixloadbox(file, [1 1], size(image));
check(isequal(typecast(box(:), 'uint8'), typecast(image(:), 'uint8')), 'the box of the whole image differs');
end

function fallbacks(context)
unit = fullfile(context.fixtures, 'bytes_unit_scaling.fits');
check_same_bits(unit);
stored = pixload(unit);
check_equal(pixload(fullfile(context.fixtures, 'bytes_bscale2.fits')), 2 * idivide(stored, int16(4), 'floor'), ...
            'BSCALE 2');
bzero = fullfile(context.fixtures, 'bytes_bzero.fits');
check_equal(double(pixload(bzero)), astro_image(bzero), 'BZERO 32768');

source = fullfile(context.fixtures, 'bytes_large_f8.fits');
image = pixload(source);
check_equal(pixload([source '[3:7,100:102]']), image(3:7, 100:102), 'an image section');
gzipped = fullfile(context.work, 'large.fits.gz');
system(sprintf('gzip -c "%s" > "%s"', source, gzipped));
check_equal(pixload(gzipped), image, 'a gzipped file');

compressed = fullfile(context.work, 'compressed.fits');
[status, text] = system(sprintf(['/usr/bin/python3 -c "import numpy as np; from astropy.io import fits; ' ...
    'fits.HDUList([fits.PrimaryHDU(), fits.CompImageHDU(np.arange(35, dtype=np.int16).reshape(7, 5), ' ...
    'compression_type=''RICE_1'')]).writeto(''%s'')"'], compressed));
check(status == 0, 'astropy could not write a compressed image: %s', text);
check_equal(pixload([compressed '[1]']), int16(reshape(0:34, 5, 7)), 'a tile-compressed image');
end

function short_files(context)
for name = {'bytes_unpadded.fits', 'bytes_cut.fits'}
    file = fullfile(context.fixtures, name{1});
    [message, line] = capture_error(@() pixload([file '[0]']));
    check(strncmp(line, '12 ', 3), '%s: CFITSIO''s reader printed ''%s''', name{1}, line);
    check_failure(@() pixload(file), message, line);
end
end
