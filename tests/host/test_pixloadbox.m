function cases = test_pixloadbox()
cases = {
    'pixloadbox refuses wrong argument counts and kinds before any file work', @argument_errors
    'pixloadbox returns boxes as astropy slices them', @boxes
    'pixloadbox truncates fractional corners toward the first pixel', @fractional_corners
    'pixloadbox takes coordinates of every real numeric class', @coordinate_classes
    'pixloadbox refuses coordinates of the wrong shape at sites 40 to 47', @shape_errors
    'pixloadbox refuses coordinates outside the image at sites 36 to 38', @value_errors
    'pixloadbox refuses non-numeric, complex and sparse coordinates', @coordinate_kinds
    'pixloadbox reports a missing file at site 5', @missing_file
    'pixloadbox reads the boxes a cut-short file still holds and refuses those reaching past them at site 12', @cut_short_file
    'pixloadbox checks coordinates before it refuses BITPIX 64', @bitpix64
    };
end

function argument_errors(context)
file = fullfile(context.fixtures, 'f32.fits');
check_failure(@() pixloadbox(file, [1 1]), 'Three inputs required.', '');
check_failure(@() pixloadbox(file, [1 1], [2 2], 1, 2), 'Three inputs required.', '');
check_failure(@() two_results(file), 'Too many output arguments.', '');
check_failure(@() pixloadbox(1, [1 1], [2 2]), 'Input must be a string (filename).', '');
end

function two_results(file)
[a, b] = pixloadbox(file, [1 1], [2 2]); %#ok<ASGLU>
end

function boxes(context)
file = fullfile(context.fixtures, 'f32.fits');
reference = astro_image(file);
whole = pixloadbox(file, [1 1], [100 50]);
check_equal(whole, pixload(file), 'the whole image as a box');
cases = {[2 3], [4 3]; [7 7], [7 7]; [1 5], [100 5]; [10 20], [12 40]; [100 50], [100 50]};
for k = 1:size(cases, 1)
    first = cases{k, 1};
    last = cases{k, 2};
    box = pixloadbox(file, first, last);
    check(isa(box, 'single'), 'box class %s', class(box));
    check_equal(double(box), reference(first(1):last(1), first(2):last(2)), ...
                sprintf('box %s to %s', mat2str(first), mat2str(last)));
end
cube_file = fullfile(context.fixtures, 'cube.fits');
cube = astro_image(cube_file);
check_equal(double(pixloadbox(cube_file, [1 1 3], [4 3 3])), cube(:, :, 3), 'plane 3 of the cube');
check_equal(double(pixloadbox(cube_file, [2 1 2], [3 3 4])), cube(2:3, :, 2:4), 'a block of the cube');
check_equal(pixloadbox(fullfile(context.fixtures, 'line.fits'), 3, 5), int16([3; 4; 5]), 'part of a one-axis image');
end

function fractional_corners(context)
file = fullfile(context.fixtures, 'f32.fits');
check_equal(pixloadbox(file, [1.5 1], [3 1]), pixloadbox(file, [1 1], [3 1]), 'first 1.5');
check_equal(pixloadbox(file, [1.9 1], [100 50]), pixload(file), 'first 1.9');
check_equal(pixloadbox(file, [2.2 2], [2.7 2]), pixloadbox(file, [2 2], [2 2]), 'first 2.2 to 2.7');
end

function coordinate_classes(context)
file = fullfile(context.fixtures, 'i16.fits');
expected = pixloadbox(file, [2 3], [40 7]);
for name = {'single', 'int8', 'uint8', 'int16', 'uint16', 'int32', 'uint32', 'int64', 'uint64'}
    first = cast([2 3], name{1});
    last = cast([40 7], name{1});
    check_equal(pixloadbox(file, first, last), expected, ['coordinates of class ' name{1}]);
end
end

function shape_errors(context)
file = fullfile(context.fixtures, 'f32.fits');
cases = {
    ones(1, 2, 2), [1 1], '40 Too many  in your starting pixel coordinate. It must be a 1x2 vector.'
    [1 1], ones(1, 2, 2), '41 Too many dimensions in your ending pixel coordinate. It must be a 1x2 vector.'
    [1; 1], [2 2], '42 Too many rows in your starting pixel coordinate. It must be a 1x2 vector.'
    [], [2 2], '42 Too many rows in your starting pixel coordinate. It must be a 1x2 vector.'
    [1 1], [1 1; 2 2], '43 Too many rows in your ending pixel coordinate. It must be a 1x2 vector.'
    1, [2 2], '44 Not enough values in row vector defining starting pixel coordinate. It must be a 1x2 vector.'
    [1 1 1], [2 2], '45 Too many values in row vector defining starting pixel coordinate. It must be a 1x2 vector.'
    [1 1], 1, '46 Not enough values in row vector defining end pixel coordinate.It must be a 1x2 vector.'
    [1 1], [2 2 2], '47 Too many values in row vector defining starting pixel coordinate.It must be a 1x2 vector.'
    [1; 1], [0 0 0], '42 Too many rows in your starting pixel coordinate. It must be a 1x2 vector.'
    };
for k = 1:size(cases, 1)
    check_failure(@() pixloadbox(file, cases{k, 1}, cases{k, 2}), 'Invalid coordinate.', [cases{k, 3} sprintf('\n')]);
end
end

function value_errors(context)
file = fullfile(context.fixtures, 'f32.fits');
start = 'Starting coordinate out of range.';
ending = 'Ending coordinate out of range.';
region = 'Invalid subset (hyper)region.';
cases = {
    [0 1], [100 50], start, '36 Invalid component at index 1 of starting pixel: 0'
    [1 51], [100 50], start, '36 Invalid component at index 2 of starting pixel: 51'
    [1 1], [100.5 50], ending, '37 Invalid component at index 1 of ending pixel: 100'
    [1 1], [100 0], ending, '37 Invalid component at index 2 of ending pixel: 0'
    [30 5], [20 6], region, '38 Component at index 1 of starting pixel must beless than or equal to component 1 of ending pixel.'
    [20 6], [30 5], region, '38 Component at index 2 of starting pixel must beless than or equal to component 2 of ending pixel.'
    [2.7 1], [2.2 1], region, '38 Component at index 1 of starting pixel must beless than or equal to component 1 of ending pixel.'
    [NaN 1], [2 2], start, '36 Invalid component at index 1 of starting pixel: 0'
    [1 1], [2 NaN], ending, '37 Invalid component at index 2 of ending pixel: 0'
    [1e300 1], [2 2], start, '36 Invalid component at index 1 of starting pixel: 2147483647'
    [1 -1e300], [2 2], start, '36 Invalid component at index 2 of starting pixel: -2147483648'
    [1 1], [Inf 2], ending, '37 Invalid component at index 1 of ending pixel: 2147483647'
    };
for k = 1:size(cases, 1)
    check_failure(@() pixloadbox(file, cases{k, 1}, cases{k, 2}), cases{k, 3}, [cases{k, 4} sprintf('\n')]);
end
zero_axis = fullfile(context.fixtures, 'zero_axis.fits');
check_failure(@() pixloadbox(zero_axis, [1 1], [1 1]), start, sprintf('36 Invalid component at index 1 of starting pixel: 1\n'));
end

function coordinate_kinds(context)
file = fullfile(context.fixtures, 'f32.fits');
bad = {'11', [true true], {1, 1}, [1+2i 1], sparse([1 1]), struct('a', {1, 1})};
for k = 1:numel(bad)
    check_failure(@() pixloadbox(file, bad{k}, [2 2]), 'Invalid coordinate.', '');
    check_failure(@() pixloadbox(file, [1 1], bad{k}), 'Invalid coordinate.', '');
end
end

function missing_file(context)
[message, output] = capture_error(@() pixloadbox(fullfile(context.work, 'missing.fits'), [1 1], [1 1]));
check(strcmp(message, 'Could not open file for reading.') && strncmp(output, '5  An error occurred: ', 22), ...
      '%s / %s', message, output);
end

function bitpix64(context)
file = fullfile(context.fixtures, 'bitpix64.fits');
check_failure(@() pixloadbox(file, [4 1], [4 1]), 'Starting coordinate out of range.', ...
              sprintf('36 Invalid component at index 1 of starting pixel: 4\n'));
check_failure(@() pixloadbox(file, [1 1], [3 2]), 'Cannot continue.', sprintf('52 Unsupported input BITPIX: 64\n'));
end

function cut_short_file(context)
% 100 x 100 pixels of int16 ones, of which the file holds one whole block of
% 1440 pixels (rows 1 to 14 and 40 pixels of row 15) and part of the next.
file = fullfile(context.fixtures, 'truncated_data.fits');
held = {[1 1], [100 14]; [1 15], [40 15]; [30 2], [35 15]};
for k = 1:size(held, 1)
    [first, last] = held{k, :};
    check_equal(pixloadbox(file, first, last), ones(last - first + 1, 'int16'), ...
                sprintf('the box %s to %s', mat2str(first), mat2str(last)));
end
past = {[41 15], [41 15]; [1 1], [100 100]; [1 90], [1 90]};
for k = 1:size(past, 1)
    [first, last] = past{k, :};
    check_failure(@() pixloadbox(file, first, last), 'Could not close file.', sprintf('12 An error occurred: %d\n', 107));
end
end
