function cases = test_pixstorebox()
cases = {
    'pixstorebox refuses wrong argument counts and kinds before any file work', @argument_errors
    'pixstorebox places the array at the first pixel and leaves every other pixel', @placement
    'pixstorebox converts the data to the BITPIX of the image', @conversion
    'pixstorebox refuses values the image cannot hold once scaled, before writing anything', @refused_values
    'pixstorebox stores values up to the limits CFITSIO rounds to', @value_limits
    'pixstorebox writes a 2-D array into one plane of a cube', @cube_plane
    'pixstorebox writes a column into a one-axis image and refuses a row', @one_axis
    'pixstorebox takes fractional and integer-class first pixels', @first_pixels
    'pixstorebox refuses a box that does not fit before writing anything', @coordinate_errors
    'pixstorebox refuses data without a write routine at site 51 before writing anything', @site51
    'pixstorebox writes header fields, from the fourth argument only', @header_fields
    'pixstorebox reports a missing file at site 5 and creates none', @missing_file
    'pixstorebox writes an image of eight axes whole and refuses part of it', @eight_axes
    'pixstorebox with header fields it refuses changes nothing', @refused_header
    'pixstorebox writes into the image and header of the HDU the name selects', @selected_hdu
    'a box into a lossless tile-compressed image is written exactly; into quantized tiles it is refused before writing anything, with a hint', @compressed_image
    };
end

function file = zero_image(context)
file = fullfile(context.work, 'zeros.fits');
pixstore(file, zeros(10, 10, 'int16'));
end

function argument_errors(context)
file = zero_image(context);
before = file_bytes(file);
check_failure(@() pixstorebox(file, 1), 'At least three inputs required.', '');
check_failure(@() with_result(file), 'Too many output arguments.', '');
check_failure(@() pixstorebox(2, 1, [1 1]), 'Input must be a string (filename).', '');
check_failure(@() pixstorebox(file, 1, [1 1], 5), 'The header must be a 1x1 struct array.', '');
check(isequal(file_bytes(file), before), 'a refused call changed the file');
end

function with_result(file)
r = pixstorebox(file, 1, [1 1]); %#ok<NASGU>
end

function placement(context)
file = zero_image(context);
pixstorebox(file, int16([1 2; 3 4]), [3 4]);
expected = zeros(10, 10);
expected(3:4, 4:5) = [1 2; 3 4];
check_equal(astro_image(file), expected, 'image after the box');
pixstorebox(file, int16(ones(2, 3) * 7), [9 1]);
expected(9:10, 1:3) = 7;
check_equal(astro_image(file), expected, 'box reaching the last row');
check_fitsverify(file);
end

function conversion(context)
file = zero_image(context);
pixstorebox(file, [1.25 -3], [1 1]);
[pixels, bitpix] = astro_image(file);
check(bitpix == 16 && isequal(size(pixels), [10 10]), 'image changed its BITPIX or size');
check(pixels(1, 1) == 1 && pixels(1, 2) == -3, 'converted values %g %g', pixels(1, 1), pixels(1, 2));
check(isa(pixload(file), 'int16'), 'class after the write');
end

function refused_values(context)
% BITPIX 16 unscaled, with BZERO 32768, with BSCALE 0.5 and BZERO 10; BITPIX 8.
cases = {
    'i16.fits', {[NaN 70000], [1 Inf], -Inf, NaN, single(NaN), 32767.5, -32768.5, uint16(32768), int32(-32769)}
    'bzero_fits.fits', {-1, 65535.5, int32(70000), int16(-1)}
    'bscale.fits', {16394, -16375, int32(16394), NaN}
    'u8.fits', {-1, int16(256), 255.5, single(NaN)}
    };
line = sprintf('15 An error occurred: %d\n', 412);
for c = 1:size(cases, 1)
    file = copy_fixture(context, cases{c, 1});
    before = file_bytes(file);
    for v = cases{c, 2}
        check_failure(@() pixstorebox(file, v{1}, [1 1], struct('MARK', 1)), ...
                      'Could not write the image to the FITS file.', line);
    end
    check(isequal(file_bytes(file), before), 'a refused value changed %s', cases{c, 1});
end
end

function value_limits(context)
cases = {
    'i16.fits', [32767.49 -32768.49], [32767 -32768]
    'bzero_fits.fits', {uint16([0 65535]), [40000 65535.49]}, {[0 65535], [40000 65535]}
    'bscale.fits', [16393 -16374], [16393 -16374]
    'u8.fits', {[255.49 -0.49], single([255.4 0.4]), int32([0 255])}, {[255 0], [255 0], [0 255]}
    };
for c = 1:size(cases, 1)
    values = cases{c, 2};
    expected = cases{c, 3};
    if ~iscell(values)
        values = {values};
        expected = {expected};
    end
    for v = 1:numel(values)
        file = copy_fixture(context, cases{c, 1});
        pixstorebox(file, values{v}, [1 1]);
        pixels = astro_image(file);
        check_equal(pixels(1, 1:2), expected{v}, sprintf('%s into %s', mat2str(values{v}), cases{c, 1}));
        delete(file);
    end
end
end

function cube_plane(context)
file = copy_fixture(context, 'cube.fits');
expected = astro_image(file);
pixstorebox(file, int16([100 101; 102 103]), [2 2 5]);
expected(2:3, 2:3, 5) = [100 101; 102 103];
check_equal(astro_image(file), expected, 'cube after writing into plane 5');
check_fitsverify(file);
end

function one_axis(context)
file = copy_fixture(context, 'line.fits');
pixstorebox(file, int16([10; 20]), 3);
check_equal(pixload(file), int16([1 2 10 20 5 6 7])', 'one-axis image after a column');
before = file_bytes(file);
check_failure(@() pixstorebox(file, int16([1 2]), 3), 'Ending coordinate out of range.', ...
              sprintf('37 Invalid component at index 2 of ending pixel: 2\n'));
check(isequal(file_bytes(file), before), 'a refused row changed the file');
end

function first_pixels(context)
file = zero_image(context);
pixstorebox(file, int16([5 6]), [2.7 1.2]);
pixstorebox(file, int16(9), int32([10 10]));
pixels = astro_image(file);
check(pixels(2, 1) == 5 && pixels(2, 2) == 6 && pixels(10, 10) == 9 && nnz(pixels) == 3, 'placement');
end

function coordinate_errors(context)
file = zero_image(context);
before = file_bytes(file);
h = struct('MARK', 1);
cases = {
    ones(2, 3), [10 1], 'Ending coordinate out of range.', '37 Invalid component at index 1 of ending pixel: 11'
    1, [0 1], 'Starting coordinate out of range.', '36 Invalid component at index 1 of starting pixel: 0'
    1, [NaN 1], 'Starting coordinate out of range.', '36 Invalid component at index 1 of starting pixel: 0'
    zeros(0, 2), [1 1], 'Ending coordinate out of range.', '37 Invalid component at index 1 of ending pixel: 0'
    1, [1; 1], 'Invalid coordinate.', '42 Too many rows in your starting pixel coordinate. It must be a 1x2 vector.'
    1, [1 1 1], 'Invalid coordinate.', '45 Too many values in row vector defining starting pixel coordinate. It must be a 1x2 vector.'
    1, [], 'Invalid coordinate.', '42 Too many rows in your starting pixel coordinate. It must be a 1x2 vector.'
    1, 1, 'Invalid coordinate.', '44 Not enough values in row vector defining starting pixel coordinate. It must be a 1x2 vector.'
    ones(1, 1, 2), [1 1], 'Ending coordinate out of range.', '37 Invalid component at index 3 of ending pixel: 2'
    };
for k = 1:size(cases, 1)
    check_failure(@() pixstorebox(file, cases{k, 1}, cases{k, 2}, h), cases{k, 3}, [cases{k, 4} sprintf('\n')]);
end
check_failure(@() pixstorebox(file, 1, 'ab', h), 'Invalid coordinate.', '');
check(isequal(file_bytes(file), before), 'a refused box changed the file');
end

function site51(context)
file = zero_image(context);
before = file_bytes(file);
% The int16 image holds these int8, int64 and uint64 values, which the
% physical mode writes: the hint says so.
line = sprintf('51 Unsupported data type for image.\n');
hint = sprintf('''%s'' was not written: pixstorebox(..., ''physical'') stores the array''s values exactly.', file);
for data = {true(2), int8([1 2]), 'ab', int64(1), uint64(1), {1}, struct('a', 1), sparse(1), complex(1, 2)}
    call = @() pixstorebox(file, data{1}, [1 1], struct('MARK', 1));
    if any(strcmp(class(data{1}), {'int8', 'int64', 'uint64'})) && ~issparse(data{1})
        check_hinted_failure(call, 'Cannot continue.', line, 'pixstorebox', hint);
    else
        check_failure(call, 'Cannot continue.', line);
    end
end
check(isequal(file_bytes(file), before), 'refused data changed the file');
end

function header_fields(context)
file = zero_image(context);
pixstorebox(file, int16(1), [1 1], struct('OBJECT', 'M82'));
check_equal(astro_card(file, 'OBJECT'), 'M82', 'OBJECT');
pixstorebox(file, int16(2), [1 1], struct('OTHER', 1), 0, 0);
[~, kind] = astro_card(file, 'OTHER');
check(isempty(kind), 'the header of a six-argument call was written');
check_fitsverify(file);
end

function missing_file(context)
file = fullfile(context.work, 'missing.fits');
[message, output] = capture_error(@() pixstorebox(file, 1, [1 1]));
check(strcmp(message, 'Could not open file for reading.') && strncmp(output, '5  An error occurred: ', 22), ...
      '%s / %s', message, output);
check(~exist(file, 'file'), 'pixstorebox created the file');
end

function eight_axes(context)
file = fullfile(context.work, 'eight.fits');
pixstore(file, zeros(2 * ones(1, 8), 'int16'));
data = int16(reshape(1:256, 2 * ones(1, 8)));
pixstorebox(file, data, ones(1, 8));
check_equal(pixload(file), data, 'the whole image written as a box');
before = file_bytes(file);
check_failure(@() pixstorebox(file, int16(5), ones(1, 8), struct('MARK', 1)), 'Cannot continue.', ...
              sprintf('51 An error occurred: %d\n', 320));
check(isequal(file_bytes(file), before), 'a refused box changed the file');
end

function refused_header(context)
file = copy_fixture(context, 'u8.fits');
before = file_bytes(file);
check_failure(@() pixstorebox(file, uint8(9), [1 1], struct('GOOD', 1, 'BAD', Inf)), 'Could not write key.', ...
              sprintf('27 An error occurred: 402\n. Could not write key for field ''BAD''.'));
check_failure(@() pixstorebox(file, uint8(9), [1 1], struct('BAD', @sin)), 'Cannot continue.', ...
              sprintf('25 Unsupported data type for header field ''BAD''.\n'));
check(isequal(file_bytes(file), before), 'a refused call changed the file');
end

function selected_hdu(context)
file = copy_fixture(context, 'extensions.fits');
pixstorebox([file '[2]'], uint8(9), [2 1], struct('MARK', int32(1)));
check(isequal(astro_image(file, 2), [1 2; 9 4]), 'extension 2 image');
check(astro_card(astro('header', file, '2'), 'MARK') == 1, 'extension 2 header');
check(isempty(astro_card(file, 'MARK')), 'the primary header changed');
check(isequal(astro_image(file, 1), [0 3; 1 4; 2 5]), 'extension 1 changed');
check_fitsverify(file);
end

function compressed_image(context)
% CFITSIO would write a box into the tiles and compress them anew into a
% table it cannot grow in place, damaging the image. A box into quantized
% tiles is refused, as compressing them anew would change pixels outside
% it; a box into a lossless image rewrites it in a copy, every other pixel
% as it was.
hint = ['''%s'' selects a tile-compressed image whose pixels are quantized: compressed anew, its tiles would ' ...
        'change pixels outside the box; nothing was written. Write the whole image with pixstore, which ' ...
        'compresses it as before, or write the box into an uncompressed or losslessly compressed HDU.'];
files = astro('compressed', context.work);
for f = 1:numel(files)
    name = [files{f} '[IMG]'];
    before = file_bytes(files{f});
    image = pixload(name);
    if isa(image, 'int16')
        pixstorebox(name, -ones(3, 'int16'), [2 2], struct('MARK', 1));
        image(2:4, 2:4) = -1;
        check_equal(pixload(name), image, sprintf('the box written into %s', name));
        check_equal(astro_image(files{f}, 1), double(image), sprintf('astropy''s read of %s', name));
        h = cardload(name);
        check(h.MARK == 1, 'the header field of the box');
        check_fitsverify(files{f});
        continue;
    end
    calls = {
        @() pixstorebox(name, -ones(3, class(image)), [2 2])
        @() pixstorebox(name, -ones(4, class(image)), [9 9], struct('MARK', 1))
        };
    for c = 1:numel(calls)
        lastwarn('', '');
        check_hinted_failure(calls{c}, 'Could not write the image to the FITS file.', ...
                             sprintf('15 An error occurred: 413\n'), 'pixstorebox', sprintf(hint, name));
        [~, identifier] = lastwarn();
        check(strcmp(identifier, 'tembra:compressedImage'), 'pixstorebox of %s: hint %s', name, identifier);
        [~, ~, raised] = capture_error(calls{c});
        check(strcmp(raised, 'tembra:write'), 'pixstorebox of %s raised %s', name, raised);
        check(isequal(file_bytes(files{f}), before), 'pixstorebox changed %s', name);
    end
    check_equal(pixload(name), image, sprintf('the image of %s read back', name));
    check_fitsverify(files{f});
end
left = dir(fullfile(context.work, '.*tembra*'));
check(isempty(left), '%s left behind', strjoin({left.name}, ', '));
end
