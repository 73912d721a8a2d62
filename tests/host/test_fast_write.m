function cases = test_fast_write()
% pixstore writes a whole new data unit itself where CFITSIO would store
% the elements' own bits; TEMBRA_CFITSIO_WRITES set makes CFITSIO's writer
% write the same call, so the two files must agree byte for byte, and
% wherever the bits need converting CFITSIO's writer alone decides.
cases = {
    'pixstore writes every class and mode, one and three axes, new, over, anew, appended and before extensions as CFITSIO does', @every_class
    'pixstore writes images above the threaded size as CFITSIO does', @large_images
    'pixstore computes the checksums of an image it writes itself as CFITSIO does', @checksums
    'astropy and fitsverify read what pixstore wrote itself', @independent_readers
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
% 'new', 'over', 'anew', 'append' (as extension 1 of a missing file).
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
elseif strcmp(target, 'append')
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

% Each row, of one and of three axes, to a new file, over an image, anew
% over an image, as the extension after the empty primary HDU of a new
% file, and over the primary HDU of a file with extensions after
% it: without data first, then with an image of the same size.
function every_class(context)
rows = stores();
old = fullfile(context.work, 'old.fits');
pixstore(old, magic(6));
extensions = fullfile(context.fixtures, 'extensions.fits');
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
        check_same_file(context, name, 'anew', old, x, header, rows{r, 4});
        check_same_file(context, name, 'append', '', x, header, rows{r, 4});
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
