function cases = test_pixload()
cases = {
    'pixload refuses wrong argument counts and kinds before any file work', @argument_errors
    'pixload returns every BITPIX in its class with the values astropy reads', @classes
    'pixload keeps the axis order: one-axis column, 2-D and 3-D', @shapes
    'pixload applies BSCALE and BZERO in the class BITPIX selects', @scaling
    'pixload reports a scaled value its class cannot hold at site 12', @overflow
    'pixload refuses BITPIX 64 at site 52', @bitpix64
    'pixload reports an image without axes, or with ten, at site 12', @axis_counts
    'pixload reads an image with a zero-length axis as an empty array', @zero_axis
    'pixload and pixloadbox refuse an axis longer than 2147483647 at site 8', @huge_axis
    'pixload reports a missing, non-FITS or truncated file', @bad_files
    'pixload delivers its array when called as a statement', @statement_call
    };
end

function argument_errors(context)
file = fullfile(context.fixtures, 'u8.fits');
check_failure(@() pixload(), 'One input required.', '');
check_failure(@() pixload(file, 1, 2), 'One input required.', '');
check_failure(@() two_results(file), 'Too many output arguments.', '');
check_failure(@() pixload(7), 'Input must be a string (filename).', '');
check_failure(@() pixload([file; file]), 'Input must be a row vector string (filename).', '');
end

function two_results(file)
[a, b] = pixload(file); %#ok<ASGLU>
end

function classes(context)
expected = {'u8', 'uint8'; 'i16', 'int16'; 'i32', 'int32'; 'f32', 'single'; 'f64', 'double'};
for k = 1:size(expected, 1)
    file = fullfile(context.fixtures, [expected{k, 1} '.fits']);
    image = pixload(file);
    check(strcmp(class(image), expected{k, 2}), '%s read as %s', expected{k, 1}, class(image));
    check_equal(double(image), astro_image(file), expected{k, 1});
end
image = pixload(fullfile(context.fixtures, 'u8.fits'));
check_equal(image, uint8([1 2; 3 4; 250 255]), 'the 3x2 byte image');
f32 = pixload(fullfile(context.fixtures, 'f32.fits'));
check(isnan(f32(4, 5)) && isnan(f32(100, 50)) && sum(isnan(f32(:))) == 2, 'NaN pixels not kept');
end

function shapes(context)
line = pixload(fullfile(context.fixtures, 'line.fits'));
check_equal(line, int16(1:7)', 'one-axis image');
cube_file = fullfile(context.fixtures, 'cube.fits');
cube = pixload(cube_file);
check_equal(cube, int16(reshape(0:59, 4, 3, 5)), 'cube');
check_equal(double(cube), astro_image(cube_file), 'cube against astropy');
i16 = pixload(fullfile(context.fixtures, 'i16.fits'));
check(isequal(size(i16), [100 50]) && i16(2, 1) == -2499 && i16(1, 2) == -2400, 'element (i, j) is pixel (i, j)');
end

function scaling(context)
check_equal(pixload(fullfile(context.fixtures, 'bzero_fits.fits')), int16([0 768; 32767 32766]), 'BZERO 32768');
file = fullfile(context.fixtures, 'bscale.fits');
check_equal(pixload(file), int16([11 12; 7 60]), 'BSCALE 0.5, BZERO 10');
check_equal(double(pixload(file)), astro_image(file), 'scaled against astropy');
end

function overflow(context)
% The numbered line comes first, then the physicalValues hint.
[message, output] = capture_error(@() pixload(fullfile(context.fixtures, 'bzero_overflow.fits')));
line = sprintf('12 An error occurred: %d\n', 412);
check(strcmp(message, 'Could not close file.') && strncmp(output, line, numel(line)), '%s / %s', message, output);
end

function bitpix64(context)
check_failure(@() pixload(fullfile(context.fixtures, 'bitpix64.fits')), ...
              'Cannot continue.', sprintf('52 Unsupported input BITPIX: 64\n'));
end

function axis_counts(context)
for name = {'naxis0.fits', 'ten_axes.fits'}
    for mode = {{}, {'raw'}, {'physical'}}
        check_failure(@() pixload(fullfile(context.fixtures, name{1}), mode{1}{:}), ...
                      'Could not close file.', sprintf('12 An error occurred: %d\n', 320));
    end
end
end

function zero_axis(context)
check_equal(pixload(fullfile(context.fixtures, 'zero_axis.fits')), zeros(0, 5, 'int16'), 'empty image');
end

function huge_axis(context)
file = fullfile(context.fixtures, 'huge_axis.fits');
line = sprintf('8  An error occurred: %d\n', 213);
check_failure(@() pixload(file), 'Could not open file for reading.', line);
check_failure(@() pixloadbox(file, [1 1], [1 1]), 'Could not open file for reading.', line);
end

function bad_files(context)
for name = {'missing.fits', 'not_fits.txt', 'truncated_header.fits'}
    [message, output] = capture_error(@() pixload(fullfile(context.fixtures, name{1})));
    check(strcmp(message, 'Unable to open FITS file.') && strncmp(output, '1  An error occurred: ', 22), ...
          '%s: %s / %s', name{1}, message, output);
end
[message, output] = capture_error(@() pixload(fullfile(context.fixtures, 'truncated_data.fits')));
check(strcmp(message, 'Could not close file.') && strncmp(output, '12 An error occurred: ', 22), ...
      'truncated data: %s / %s', message, output);
end

function statement_call(context)
pixload(fullfile(context.fixtures, 'u8.fits'));
check_equal(ans, uint8([1 2; 3 4; 250 255]), 'ans'); %#ok<NOANS>
end
