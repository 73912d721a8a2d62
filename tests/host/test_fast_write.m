function cases = test_fast_write()
% pixstore writes a whole new data unit itself, and pixstorebox the runs of
% its box, where CFITSIO would store the elements' own bits;
% TEMBRA_CFITSIO_WRITES set makes CFITSIO's writer write the same call, so
% the two files must agree byte for byte, and wherever the bits need
% converting CFITSIO's writer alone decides.
cases = {
    'pixstore writes every class and mode, one and three axes, new, over, anew, appended and before extensions as CFITSIO does', @every_class
    'pixstore writes images above the threaded size as CFITSIO does', @large_images
    'pixstore computes the checksums of an image it writes itself as CFITSIO does', @checksums
    'astropy and fitsverify read what pixstore wrote itself', @independent_readers
    'pixstorebox writes boxes of every class and mode, with and without checksums, in place and by a copy, as CFITSIO does', @boxes
    'pixstorebox writes boxes above the threaded size as CFITSIO does', @large_boxes
    };
end

% Classes, modes and headers: {name, data of N elements, header ([] for
% none), mode ('' for the default)}. The first rows are written by the
% byte writer, the others need converting.
function rows = stores()
full = @(cls, n) cast(mod(0:n - 1, double(intmax(cls)) - double(intmin(cls)) + 1) + double(intmin(cls)), cls);
rows = {
    'uint8', @(n) full('uint8', n), [], ''
    'int16', @(n) full('int16', n), [], ''
    'int32', @(n) [intmin('int32') intmax('int32') int32(0:n - 3) * 7919], [], ''
    'int64 raw', @(n) [intmin('int64') intmax('int64') int64(0:n - 3) * 104729], [], 'raw'
    'int64 physical', @(n) [intmin('int64') intmax('int64') int64(0:n - 3) * 104729], [], 'physical'
    'single', @(n) special_values('single', n), [], ''
    'double', @(n) special_values('double', n), [], ''
    'uint16 with BZERO 32768', @(n) full('uint16', n), struct('BZERO', 32768), ''
    'uint32 with BZERO 2^31', @(n) [intmax('uint32') uint32(0:n - 2) * 7919], struct('BZERO', 2147483648), ''
    'uint16 physical', @(n) full('uint16', n), [], 'physical'
    'uint32 physical', @(n) [intmax('uint32') uint32(0:n - 2) * 7919], [], 'physical'
    'int8 physical', @(n) full('int8', n), [], 'physical'
    'uint64 physical', @(n) [intmax('uint64') uint64(0:n - 2) * 104729], [], 'physical'
    'int16 raw with BZERO 32768', @(n) full('int16', n), struct('BZERO', 32768), 'raw'
    % Converted by CFITSIO.
    'uint16 without BZERO', @(n) uint16(mod(0:n - 1, 32768)), [], ''
    'int16 with BSCALE 2', @(n) int16(2 * mod(0:n - 1, 1000)), struct('BSCALE', 2, 'BZERO', 10), ''
    'int32 with BZERO 5', @(n) int32(mod(0:n - 1, 1000)), struct('BZERO', 5), ''
    };
end

% N values of a floating-point class, NaN payloads, infinities, negative
% zero and the least subnormal first.
function x = special_values(cls, n)
if strcmp(cls, 'double')
    special = typecast(uint64(hex2dec({'7FF8000000000001'; '7FF0000000000001'; 'FFF0000000000000'; ...
                                       '8000000000000000'; '0000000000000001'})), 'double');
    special(1) = typecast(uint64(9221120237041090561), 'double');
else
    special = typecast(uint32([2143289345; 2139095041; 4286578688; 2147483648; 1]), 'single');
end
x = [special; cast((1:n - numel(special))' / 7, cls)];
end

% Calls pixstore with the header and mode of a row.
function store(file, x, header, mode)
args = {file, x};
if isstruct(header)
    args{end + 1} = header;
end
if ~isempty(mode)
    args{end + 1} = mode;
end
pixstore(args{:});
end

% Writes one call to FILE by the byte writer and to a copy by CFITSIO's,
% from the same START (a file to begin from, '' for none), and checks that
% the two files agree: their bytes, or what BYTES gives of each. TARGET:
% 'new', 'over', 'anew', 'append' (as extension 1: of a missing file, or
% after the one HDU of START), 'second' (over START's HDU 1).
function written = check_same_file(context, name, target, start, x, header, mode, bytes)
if nargin < 8
    bytes = @file_bytes;
end
written = fullfile(context.work, [name '.fits']);
reference = fullfile(context.work, [name '.cfitsio.fits']);
prefix = '';
suffix = '';
if strcmp(target, 'anew')
    prefix = '!';
elseif strcmp(target, 'append') || strcmp(target, 'second')
    suffix = '[1]';
end
for file = {written, reference}
    if exist(file{1}, 'file')
        delete(file{1});
    end
    if ~isempty(start)
        copyfile(start, file{1});
    end
end
store([prefix written suffix], x, header, mode);
setenv('TEMBRA_CFITSIO_WRITES', '1');
cleanup = onCleanup(@() unsetenv('TEMBRA_CFITSIO_WRITES'));
store([prefix reference suffix], x, header, mode);
clear cleanup
check(isequal(bytes(written), bytes(reference)), '%s (%s): the file differs from CFITSIO''s', name, target);
end

% Each row, of one and of three axes, to a new file, over a smaller and
% over a larger image, anew over an image, as the extension after the
% empty primary HDU of a new file and after the image of a file, over a
% smaller and a larger image extension between others, and over the
% primary HDU of a file with extensions after it: without data first,
% then with an image of the same size.
function every_class(context)
rows = stores();
old = fullfile(context.work, 'old.fits');
pixstore(old, magic(6));
larger = fullfile(context.work, 'larger.fits');
pixstore(larger, zeros(150, 100));
extensions = fullfile(context.fixtures, 'extensions.fits');
wide = fullfile(context.work, 'wide.fits');
copyfile(extensions, wide);
pixstore([wide '[1]'], zeros(40, 40));
shapes = {[7 5 3], [1001 1]};
for r = 1:size(rows, 1)
    for s = 1:numel(shapes)
        shape = shapes{s};
        x = reshape(rows{r, 2}(prod(shape)), shape);
        header = rows{r, 3};
        if shape(2) == 1
            % A header's one axis keeps the image one-axis.
            if ~isstruct(header)
                header = struct();
            end
            header.NAXIS = 1;
            header.NAXIS1 = shape(1);
        end
        name = sprintf('%s %d', strrep(rows{r, 1}, ' ', '_'), numel(shape));
        check_same_file(context, name, 'new', '', x, header, rows{r, 4});
        check_same_file(context, name, 'over', old, x, header, rows{r, 4});
        check_same_file(context, name, 'over', larger, x, header, rows{r, 4});
        check_same_file(context, name, 'anew', old, x, header, rows{r, 4});
        check_same_file(context, name, 'append', '', x, header, rows{r, 4});
        check_same_file(context, name, 'append', old, x, header, rows{r, 4});
        check_same_file(context, name, 'second', extensions, x, header, rows{r, 4});
        check_same_file(context, name, 'second', wide, x, header, rows{r, 4});
        after = check_same_file(context, name, 'over', extensions, x, header, rows{r, 4});
        grown = fullfile(context.work, 'grown.fits');
        copyfile(after, grown);
        check_same_file(context, name, 'over', grown, flip(x), header, rows{r, 4});
    end
end
end

% Above 8 MB the data unit goes on threads, in slices that need not end on
% a block or a chunk.
function large_images(context)
rows = stores();
old = fullfile(context.work, 'old.fits');
pixstore(old, magic(6));
for r = [1 2 6 7 8 12 15]
    x = rows{r, 2}(1);
    n = ceil(9e6 / numel(typecast(x(1), 'uint8'))) + 13;
    x = reshape(rows{r, 2}(3 * n), 3, n);
    name = strrep(rows{r, 1}, ' ', '_');
    check_same_file(context, name, 'new', '', x, rows{r, 3}, rows{r, 4});
    written = check_same_file(context, name, 'over', old, x, rows{r, 3}, rows{r, 4});
    copyfile(written, old);
end
end

% The comments of CHECKSUM and DATASUM hold the time of the write: the
% files are compared without those cards, and astropy checks the sums.
function checksums(context)
old = fullfile(context.work, 'old.fits');
pixstore(old, magic(6), struct('CHECKSUM', ''));
summed = struct('CHECKSUM', '', 'DATASUM', '');
for n = [1000 1200000]
    x = (1:n)' / 3;
    for start = {'', old}
        name = sprintf('summed %d', n);
        written = check_same_file(context, name, 'over', start{1}, x, summed, '', @without_checksum);
        check(isequal(cardload(written).DATASUM, cardload([written(1:end - 5) '.cfitsio.fits']).DATASUM), ...
              '%s: DATASUM differs', name);
        sums = astro('checksums', written);
        check(sums(1).checksum && sums(1).datasum, '%s: astropy finds the checksums wrong', name);
    end
end
end

% The bytes of a file with its CHECKSUM and DATASUM cards blanked.
function bytes = without_checksum(file)
bytes = file_bytes(file);
header = char(bytes(1:min(end, 2880 * 4))');
for keyword = {'CHECKSUM=', 'DATASUM = '}
    at = strfind(header, keyword{1});
    check(numel(at) == 1, '%s: %d %s cards', file, numel(at), keyword{1});
    bytes(at:at + 79) = ' ';
end
end

% A few files of the byte writer against the values astropy reads, and
% fitsverify's verdict on them.
function independent_readers(context)
old = fullfile(context.work, 'old.fits');
pixstore(old, magic(6));
extensions = fullfile(context.fixtures, 'extensions.fits');
rows = {
    % data, header, mode, file to start from
    reshape(int16(-500:499), 10, 10, 10), [], '', ''
    reshape(uint16(0:65535), 256, 256), struct('BZERO', 32768), '', old
    reshape(int8(-128:127), 16, 16), [], 'physical', extensions
    reshape(single(1:2400000) / 3, 1000, 2400), [], '', old
    };
for r = 1:size(rows, 1)
    file = fullfile(context.work, sprintf('read%d.fits', r));
    if ~isempty(rows{r, 4})
        copyfile(rows{r, 4}, file);
    end
    store(file, rows{r, 1}, rows{r, 2}, rows{r, 3});
    check_fitsverify(file);
    check_equal(astro_image(file), double(rows{r, 1}), sprintf('row %d against astropy', r));
end
check_equal(astro_image(fullfile(context.work, 'read3.fits'), 1), astro_image(extensions, 1), ...
            'the extension after the primary moved with it');
end

% Writes one box by the byte writer into a copy of START and by CFITSIO's
% into another, and checks that the two files agree: their bytes, or what
% BYTES gives of each. ARGS follow the first pixel.
function written = check_same_box(context, name, start, x, first, args, bytes)
written = fullfile(context.work, [name '.fits']);
reference = fullfile(context.work, [name '.cfitsio.fits']);
copyfile(start, written);
copyfile(start, reference);
pixstorebox(written, x, first, args{:});
setenv('TEMBRA_CFITSIO_WRITES', '1');
cleanup = onCleanup(@() unsetenv('TEMBRA_CFITSIO_WRITES'));
pixstorebox(reference, x, first, args{:});
clear cleanup
check(isequal(bytes(written), bytes(reference)), '%s: the file differs from CFITSIO''s', name);
end

% Each row's image of three axes, with and without CHECKSUM, takes boxes of
% the row's class and mode: one row, one column, a plane, whole rows, the
% whole image, the far corner, a block across planes; and one with 40
% header fields, which the header cannot hold, so that it goes by a copy.
% Data of another class than the image's are converted by CFITSIO.
function boxes(context)
rows = stores();
rows(end + 1, :) = {'double into int16', @(n) int16(mod(0:n - 1, 2000) - 1000), [], ''};
rows(end + 1, :) = {'int16 into int32', @(n) int32(mod(0:n - 1, 2000) - 1000), [], ''};
shape = [40 30 4];
% first pixel, extents
shapes = {
    [3 5 2], [20 1 1]
    [7 1 1], [1 30 1]
    [1 1 3], [40 30 1]
    [1 4 2], [40 10 1]
    [1 1 1], [40 30 4]
    [40 30 4], [1 1 1]
    [5 6 1], [10 12 4]
    };
many = cell2struct(num2cell(1:40), arrayfun(@(k) sprintf('K%02d', k), 1:40, 'UniformOutput', false), 2);
for r = 1:size(rows, 1)
    name = strrep(rows{r, 1}, ' ', '_');
    base = reshape(rows{r, 2}(prod(shape)), shape);
    mode = {};
    if ~isempty(rows{r, 4})
        mode = {rows{r, 4}};
    end
    box_class = class(base);
    if r > size(rows, 1) - 2
        box_class = strtok(rows{r, 1});
    end
    for summed = [false true]
        header = rows{r, 3};
        if summed
            if ~isstruct(header)
                header = struct();
            end
            header.CHECKSUM = '';
            bytes = @without_checksum;
        else
            bytes = @file_bytes;
        end
        start = fullfile(context.work, 'start.fits');
        if exist(start, 'file')
            delete(start);
        end
        store(start, base, header, rows{r, 4});
        for b = 1:size(shapes, 1)
            first = shapes{b, 1};
            extents = shapes{b, 2};
            x = cast(flip(base(1:extents(1), 1:extents(2), 1:extents(3))), box_class);
            label = sprintf('%s box %d summed %d', name, b, summed);
            written = check_same_box(context, label, start, x, first, mode, bytes);
            if summed
                check(isequal(cardload(written).DATASUM, cardload([written(1:end - 5) '.cfitsio.fits']).DATASUM), ...
                      '%s: DATASUM differs', label);
            end
        end
        label = sprintf('%s by a copy summed %d', name, summed);
        written = check_same_box(context, label, start, x, [2 3 1], [{many} mode], bytes);
        if summed
            sums = astro('checksums', written);
            check(sums(1).checksum && sums(1).datasum, '%s: astropy finds the checksums wrong', label);
        end
    end
end
end

% Above 8 MB the box goes on threads, in slices that need not end on a run:
% a box of part rows, and one of whole rows that is one run.
function large_boxes(context)
rows = stores();
for r = [1 7 8]
    x = rows{r, 2}(1);
    width = ceil(sqrt(12e6 / numel(typecast(x(1), 'uint8'))));
    base = reshape(rows{r, 2}(width * width), width, width);
    start = fullfile(context.work, 'start.fits');
    if exist(start, 'file')
        delete(start);
    end
    store(start, base, rows{r, 3}, rows{r, 4});
    name = strrep(rows{r, 1}, ' ', '_');
    part = round(width * 0.9);
    check_same_box(context, [name '_part_rows'], start, flip(base(1:part, 1:part)), [width - part + 1 2], {}, @file_bytes);
    written = check_same_box(context, [name '_whole_rows'], start, flip(base(:, 1:part)), [1 3], {}, @file_bytes);
    check_equal(astro_image(written), double([base(:, 1:2) flip(base(:, 1:part)) base(:, part + 3:end)]), ...
                [name ' against astropy']);
end
end
