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
    'pixloadbox reads boxes of every BITPIX, mode and shape bit for bit as CFITSIO''s reader', @boxes
    'pixloadbox reads boxes above the threaded size bit for bit as CFITSIO''s reader', @large_boxes
    'pixloadbox leaves values CFITSIO must convert to CFITSIO', @box_fallbacks
    'the readers open a file once, through their lock, and the writers in place once more for CFITSIO''s write', @opens
    };
end

% How many times a fresh Octave opens the file F while it makes CALL on it,
% as strace counts them.
function count = opens_of(context, f, call)
traced = fullfile(context.work, 'opens.txt');
[status, text] = system(sprintf(['strace -f -e trace=open,openat -o "%s" octave-cli --norc --quiet ' ...
                                 '--eval "addpath(''%s''); f = ''%s''; %s;" 2>&1'], ...
                                traced, fileparts(which('pixload')), f, call));
check(status == 0, '%s failed: %s', call, text);
count = numel(strfind(fileread(traced), ['"' f '"']));
end

function opens(context)
[status, ~] = system('strace -V');
if status ~= 0
    skipped('opens: no strace, the opens are not counted');
    return
end
small = fullfile(context.fixtures, 'bytes_i2_2.fits');
extensions = fullfile(context.fixtures, 'extensions.fits');
large = fullfile(context.fixtures, 'bytes_large_i2.fits');
scaled = fullfile(context.fixtures, 'box_i4_wide_scaled.fits');
many_cards = fullfile(context.fixtures, 'many_cards.fits');
% A header of ten blocks, past the first read of a larger file's header.
long_header = fullfile(context.work, 'long_header.fits');
[status, text] = system(sprintf(['/usr/bin/python3 -c "import numpy as np; from astropy.io import fits; ' ...
    'h = fits.Header([(''KEY%%03d'' %% k, k) for k in range(300)]); ' ...
    'fits.PrimaryHDU(np.arange(20000.0).reshape(200, 100), h).writeto(''%s'')"'], long_header));
check(status == 0, 'astropy could not write a long header: %s', text);
check_equal(pixload(long_header), astro_image(long_header), 'the image after a long header');
% CFITSIO's open of a disk file opens it twice: once to look for a packed
% file, once to read it. A small file is read whole through the lock, a
% larger one's primary header for a plain name; what CFITSIO must convert,
% and the HDUs of a larger file that hduinfo walks through, it reads from
% the disk.
rows = {
    small, 'pixload(f)', 1
    small, 'pixloadbox(f, [1 1], [2 2])', 1
    small, 'cardload(f)', 1
    extensions, 'pixload([f ''[1]''])', 1
    extensions, 'cardload([f ''[DQ]''])', 1
    extensions, 'cardload([f ''[TAB]''])', 3
    extensions, 'hduinfo(f)', 1
    large, 'pixloadbox(f, [1 1], [4 2])', 1
    large, 'cardload(f)', 1
    large, 'hduinfo(f)', 3
    large, 'pixloadbox([f ''[0]''], [1 1], [4 2])', 3
    scaled, 'pixloadbox(f, [1 1 1], [4 2 1])', 3
    long_header, 'pixloadbox(f, [1 1], [4 2])', 1
    many_cards, 'cardload(f)', 3
    };
for r = 1:size(rows, 1)
    count = opens_of(context, rows{r, 1}, rows{r, 2});
    check(count == rows{r, 3}, '%s of %s opened it %d times, not %d', rows{r, 2}, rows{r, 1}, count, rows{r, 3});
end
% A write in place reads its layout from what a reader holds in memory and
% opens the file for writing with CFITSIO (twice, as any open of CFITSIO);
% a box writes its bytes through the descriptor its journal was made for,
% which reopens the locked file, not the path. The layout of a selected HDU
% of a larger file comes from an open of its own.
written = fullfile(context.work, 'written.fits');
writes = {
    small, 'cardstore(f, struct(''MARK'', 1))', 3
    small, 'carddrop(f, ''BITPIX2'')', 3
    small, 'pixstorebox(f, int16([1 2]), [1 1])', 3
    large, 'cardstore(f, struct(''MARK'', 1))', 3
    large, 'pixstorebox(f, int16([1 2]), [1 1])', 3
    large, 'cardstore([f ''[0]''], struct(''MARK'', 1))', 5
    };
for r = 1:size(writes, 1)
    copyfile(writes{r, 1}, written);
    cardstore(written, struct('BITPIX2', 1));
    count = opens_of(context, written, writes{r, 2});
    check(count == writes{r, 3}, '%s of a copy of %s opened it %d times, not %d', writes{r, 2}, writes{r, 1}, ...
          count, writes{r, 3});
end
end

% The same class, size and bits from the byte reader and from CFITSIO's.
function check_same_bits(file)
check_same_value(file, pixload(file), pixload([file '[0]']));
end

function check_same_value(what, fast, reference)
check(strcmp(class(fast), class(reference)), '%s: class %s, CFITSIO''s %s', what, class(fast), class(reference));
check(isequal(size(fast), size(reference)), '%s: size %s, CFITSIO''s %s', what, ...
      mat2str(size(fast)), mat2str(size(reference)));
check(isequal(typecast(fast(:), 'uint8'), typecast(reference(:), 'uint8')), '%s: the bits differ', what);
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

% The value, error message and printed text of a box read; the name of a
% reference read ([0]) is put back as the plain one.
function [value, message, output] = read_box(file, name, first, last, mode)
value = [];
message = '';
output = evalc('try, value = pixloadbox(name, first, last, mode); catch err, message = err.message; end');
message = strrep(message, name, file);
output = strrep(output, name, file);
end

% The box read as bytes and by CFITSIO's reader: the same class, size and
% bits, or the same failure, and the same lines printed.
function check_same_box(file, first, last, mode)
what = sprintf('%s %s %s to %s', file, mode, mat2str(first), mat2str(last));
[fast, fast_message, fast_output] = read_box(file, file, first, last, mode);
[reference, message, output] = read_box(file, [file '[0]'], first, last, mode);
check(strcmp(fast_message, message), '%s: failed ''%s'', CFITSIO''s ''%s''', what, fast_message, message);
check(strcmp(fast_output, output), '%s: printed ''%s'', CFITSIO''s ''%s''', what, fast_output, output);
check_same_value(what, fast, reference);
end

function boxes(context)
for type = {'u1', 'i2', 'i4', 'i8', 'f4', 'f8'}
    for shape = {'narrow', 'wide', 'narrow_scaled', 'wide_scaled'}
        file = fullfile(context.fixtures, sprintf('box_%s_%s.fits', type{1}, shape{1}));
        info = hduinfo(file);
        n = double(info(1).size);
        boxes = {
            [1 2 3], [n(1) 2 3]                 % one row
            [2 2 1], [n(1) - 1 2 1]             % part of a row
            [3 1 2], [3 n(2) 2]                 % one column
            [1 1 2], [n(1) n(2) 2]              % a plane of the cube
            [1 2 1], [n(1) n(2) - 1 1]          % rows contiguous in the file
            [2 3 1], [n(1) - 1 n(2) n(3)]       % rows of several planes
            [n(1) n(2) 1], n                    % one pixel of each plane
            [1 1 1], n                          % the whole image
            n, n                                % the last pixel
            n - 1, n                            % a box at the far corner
            };
        for mode = {'raw', 'default', 'physical'}
            for k = 1:rows(boxes)
                check_same_box(file, boxes{k, 1}, boxes{k, 2}, mode{1});
            end
        end
    end
end
end

% A copy of FILE whose header scales its values and takes one of them as
% BLANK, the cards written over its END card.
function scaled_copy(file, copy, blank)
bytes = file_bytes(file);
cards = reshape(char(bytes(1:2880)), 80, [])';
last = find(strncmp(cellstr(cards), 'END', 3), 1);
added = {'BSCALE  =                  0.5', 'BZERO   =                 -7.0', ...
         sprintf('BLANK   = %20d', blank), 'END'};
for k = 1:numel(added)
    cards(last + k - 1, :) = sprintf('%-80s', added{k});
end
bytes(1:2880) = uint8(reshape(cards', 1, []));
handle = fopen(copy, 'w');
fwrite(handle, bytes, 'uint8');
fclose(handle);
end

function large_boxes(context)
% Rows of 4096 bytes a little more apart: one read a row, split among
% the threads across rows; rows of bytes a short stride apart, read
% several at once.
wide = fullfile(context.fixtures, 'bytes_large_i2.fits');
narrow = fullfile(context.fixtures, 'bytes_large_u1.fits');
scaled = fullfile(context.work, 'scaled_i2.fits');
stored = pixloadbox(wide, [7 1], [7 1]);
scaled_copy(wide, scaled, double(stored));
for mode = {'raw', 'default', 'physical'}
    check_same_box(wide, [2 1], [2049 2051], mode{1});
    check_same_box(narrow, [1 2], [2900 2903], mode{1});
    check_same_box(scaled, [2 1], [2049 2051], mode{1});
    check_same_box(scaled, [1 2], [2049 2051], mode{1});
end
physical = pixloadbox(scaled, [2 1], [2049 2051], 'physical');
check(isnan(physical(6, 1)), 'the BLANK pixel is not NaN');
check_equal(physical(1:5, 1:3), single(double(pixloadbox(wide, [2 1], [6 3])) * 0.5 - 7), 'scaled pixels');
end

function box_fallbacks(context)
stored = pixload(fullfile(context.fixtures, 'bytes_unit_scaling.fits'));
check_equal(pixloadbox(fullfile(context.fixtures, 'bytes_bscale2.fits'), [2 3], [4 7]), ...
            2 * idivide(stored(2:4, 3:7), int16(4), 'floor'), 'BSCALE 2');
bzero = fullfile(context.fixtures, 'bytes_bzero.fits');
expected = astro_image(bzero);
check_equal(double(pixloadbox(bzero, [1 2], [5 2])), expected(:, 2), 'BZERO 32768');
% A BLANK that the stored type does not hold: CFITSIO takes no pixel as
% BLANK.
wide = fullfile(context.fixtures, 'box_i2_wide.fits');
copy = fullfile(context.work, 'blank_out_of_range.fits');
scaled_copy(wide, copy, 40000);
check_equal(pixloadbox(copy, [3 1 1], [9 2 2], 'physical'), ...
            single(double(pixloadbox(wide, [3 1 1], [9 2 2])) * 0.5 - 7), 'a BLANK out of range');
check_same_box(copy, [3 1 1], [9 2 2], 'physical');
end
