function cases = test_modes()
% The value modes of the image functions: 'physical' gives the values the
% header means in a class that holds them, 'raw' the stored values; the
% default mode stays as it was and hints at 'physical' where it fails or
% rounds. astropy's getdata is the reference of both.
cases = {
    'physical reads every stored type and scaling as astropy does, whole and boxes', @physical_fixtures
    'raw reads the stored values as astropy does unscaled, whole and boxes; the byte reader as CFITSIO', @raw_fixtures
    'both modes read what astropy writes: every dtype, tile-compressed in extension 1, gzipped', @astropy_files
    'the default mode is unchanged: it overflows or rounds, with the physicalValues warning', @default_hint
    'no physicalValues warning where the default read neither overflows nor rounds', @no_default_hint
    'a mode that is no char row or no mode name is refused before the file is touched', @bad_modes
    'mode names in any case, and the argument counts without a mode keep their messages', @mode_forms
    'physical writes and reads back every class exactly, 1 to 9 axes, whole and boxes; astropy reads the same', @physical_round_trip
    'physical box writes take int8, int64 and uint64 data through the image''s scaling, refusing what it cannot hold', @physical_boxes
    'the default mode still refuses int8 and 64-bit data, and writes uint16 with BITPIX 16 unscaled', @default_writes
    'raw writes store the values as they are, whatever the scaling, and int64 as BITPIX 64', @raw_writes
    };
end

% The fixtures of stored types and scaling, with their BITPIX.
function names = value_fixtures()
names = {'u16', 'u32', 'i8', 'u64', 'i64', 'scaled16', 'scaled32', 'scaled8', 'scaled_f32'};
end

% MODE reads FILE whole and as a box as astropy reads it (SCALING).
function check_mode(file, mode, scaling, what)
expected = astro_values(file, 0, scaling);
check_values(pixload(file, mode), expected, [what ' ' mode]);
last = size(expected);
first = ones(size(last));
first(1) = min(2, last(1));
box = pixloadbox(file, first, last, mode);
rows = repmat({':'}, 1, numel(last));
rows{1} = first(1):last(1);
check_values(box, expected(rows{:}), [what ' ' mode ' box']);
end

% Integers exactly; floating-point values that astropy scales in single
% precision (CFITSIO scales in double, then rounds once) within an ulp.
function check_values(actual, expected, what)
if ~isfloat(expected)
    check_equal(actual, expected, what);
    return;
end
check(strcmp(class(actual), class(expected)) && isequal(size(actual), size(expected)), '%s: %s %s, expected %s %s', ...
      what, class(actual), mat2str(size(actual)), class(expected), mat2str(size(expected)));
check(isequal(isnan(actual), isnan(expected)), '%s: NaN at other pixels', what);
known = ~isnan(expected);
check(all(actual(known) == expected(known) | abs(actual(known) - expected(known)) <= eps(expected(known))), '%s: values %s, expected %s', what, ...
      mat2str(double(actual(1:min(end, 8)))), mat2str(double(expected(1:min(end, 8)))));
end

function physical_fixtures(context)
for name = value_fixtures()
    check_mode(fullfile(context.fixtures, [name{1} '.fits']), 'physical', 'scaled', name{1});
end
% BLANK pixels are NaN where the result is single or double.
scaled16 = pixload(fullfile(context.fixtures, 'scaled16.fits'), 'physical');
check(isnan(scaled16(1)) && sum(isnan(scaled16(:))) == 1, 'the BLANK pixel of scaled16 is not the one NaN');
end

function raw_fixtures(context)
for name = value_fixtures()
    check_mode(fullfile(context.fixtures, [name{1} '.fits']), 'raw', 'stored', name{1});
end
% The byte reader (stored values, or those of the unsigned conventions with
% their sign bit flipped) and CFITSIO's reader give the same bits.
for name = [value_fixtures() {'bytes_bzero', 'bytes_bscale2'}]
    file = fullfile(context.fixtures, [name{1} '.fits']);
    for mode = {'raw', 'physical'}
        fast = pixload(file, mode{1});
        reference = pixload([file '[0]'], mode{1});
        check(strcmp(class(fast), class(reference)) && isequal(typecast(fast(:), 'uint8'), typecast(reference(:), 'uint8')), ...
              '%s: the %s bits differ from CFITSIO''s', name{1}, mode{1});
    end
end
% Above the size that the byte reader reads on several threads.
for c = {'uint16', 'int8', 'uint32'}
    file = fullfile(context.work, [c{1} '_large.fits']);
    x = cast(mod(reshape(0:(2^23 - 1), 2048, []), 251) - 100, c{1});
    x(1:2) = [intmin(c{1}) intmax(c{1})];
    pixstore(file, x, 'physical');
    check_equal(pixload(file, 'physical'), x, ['a large ' c{1} ' image']);
    check_equal(pixload([file '[0]'], 'physical'), x, ['a large ' c{1} ' image through CFITSIO']);
end
% Scaled values into single and double, BLANK pixels as NaN, converted by
% the byte reader as CFITSIO converts them: a BLANK is one when written as
% an integer, as a whole double is, and none beyond the stored type.
rows = {
    'int16', struct('BSCALE', 0.01, 'BZERO', 100, 'BLANK', int32(-32768)), true
    'uint8', struct('BSCALE', 2, 'BLANK', int32(255)), true
    'int32', struct('BSCALE', 1.1e-7, 'BZERO', -3), false
    'int16', struct('BZERO', 7.5, 'BLANK', int32(40000)), false
    'int16', struct('BSCALE', 0.5, 'BLANK', -32768), true
    'int16', struct('BSCALE', 0.5, 'BLANK', -32768.5), false
    };
for k = 1:size(rows, 1)
    file = fullfile(context.work, sprintf('scaled_large_%d.fits', k));
    x = cast(mod(reshape(0:(2^23 - 1), 2048, []), 2^16) - 2^15, rows{k, 1});
    x(1:3) = [intmin(rows{k, 1}) intmax(rows{k, 1}) 0];
    pixstore(file, x, rows{k, 2}, 'raw');
    fast = pixload(file, 'physical');
    reference = pixload([file '[0]'], 'physical');
    check(strcmp(class(fast), class(reference)) && isequal(typecast(fast(:), 'uint8'), typecast(reference(:), 'uint8')), ...
          'scaled image %d: the physical bits differ from CFITSIO''s', k);
    check(any(isnan(fast(:))) == rows{k, 3}, 'scaled image %d: BLANK pixels', k);
end
end

function astropy_files(context)
names = astro('samples', fullfile(context.work, 'samples'));
for f = names.plain'
    check_mode(f{1}, 'physical', 'scaled', f{1});
    check_mode(f{1}, 'raw', 'stored', f{1});
end
for f = names.gzipped'
    check_equal(pixload(f{1}, 'physical'), astro_values(f{1}), f{1});
end
for f = names.compressed'
    check_equal(pixload([f{1} '[1]'], 'physical'), astro_values(f{1}, 1), [f{1} '[1]']);
    check_equal(pixload([f{1} '[1]'], 'raw'), astro_values(f{1}, 1, 'stored'), [f{1} '[1] raw']);
end
% The default mode fails on the compressed unsigned image as on the plain one.
[~, output] = capture_error(@() pixload([fullfile(context.work, 'samples', 'uint16_rice.fits') '[1]']));
check(strncmp(output, sprintf('12 An error occurred: 412\n'), 26), 'compressed uint16: printed %s', output);
end

% CALL warns tembra:physicalValues about FILE, naming the physical call of
% FORM (pixload's by default); returns what was printed and the result
% (empty when CALL fails: it then prints the numbered line first).
function [output, result] = check_physical_warning(call, file, fails, form)
if nargin < 4
    form = 'pixload(file, ''physical'')';
end
lastwarn('', '');
result = [];
if fails
    [~, output, error_id] = capture_error(call);
    check(strcmp(error_id, 'tembra:read'), '%s: error %s', file, error_id);
else
    output = evalc('result = call();');
end
[text, identifier] = lastwarn();
check(strcmp(identifier, 'tembra:physicalValues'), '%s: warning %s (%s)', file, identifier, text);
expected = sprintf('''%s'' holds scaled or unsigned values: %s reads them exactly.', file, form);
check(~isempty(strfind(text, expected)), '%s: warning ''%s''', file, text);
check(numel(strfind(output, 'holds scaled or unsigned values')) == 1, '%s: printed %s', file, output);
end

function default_hint(context)
for name = {'u16', 'u32', 'i8'}
    file = fullfile(context.fixtures, [name{1} '.fits']);
    calls = {@() pixload(file), 'pixload(file, ''physical'')'
             @() pixloadbox(file, [1 1], [3 2]), 'pixloadbox(..., ''physical'')'};
    for k = 1:size(calls, 1)
        output = check_physical_warning(calls{k, 1}, file, true, calls{k, 2});
        check(strncmp(output, sprintf('12 An error occurred: 412\n'), 26), '%s: printed %s', name{1}, output);
    end
end
% Rounded scaled values: the result as built, the warning before it.
file = fullfile(context.fixtures, 'scaled16.fits');
[~, image] = check_physical_warning(@() pixload(file), file, false);
check_equal(image, int16([-227 100; 99 223; 100 427]), 'scaled16 in the default mode');
file = fullfile(context.fixtures, 'scaled32.fits');
[~, box] = check_physical_warning(@() pixloadbox(file, [1 2], [3 2]), file, false, 'pixloadbox(..., ''physical'')');
check_equal(box, int32([0; 13; 236]), 'a box of scaled32 in the default mode: truncated');
% 64-bit integers stay refused at 52 in the default mode.
check_failure(@() pixload(fullfile(context.fixtures, 'i64.fits')), 'Cannot continue.', ...
              sprintf('52 Unsupported input BITPIX: 64\n'));
end

function no_default_hint(context)
% An unsigned image whose pixels all fit the signed type reads in the
% default mode as it always did, without a warning.
file = fullfile(context.work, 'low_u16.fits');
pixstore(file, uint16(reshape(0:5, 3, 2)), struct('BZERO', 32768));
lastwarn('', '');
check_equal(pixload(file), int16(reshape(0:5, 3, 2)), 'an unsigned image below 32768');
[~, identifier] = lastwarn();
check(isempty(identifier), 'warning %s', identifier);
% Nor for a scaled image read physically, or with integer scaling.
pixload(fullfile(context.fixtures, 'scaled16.fits'), 'physical');
pixload(fullfile(context.fixtures, 'bytes_bscale2.fits'));
[~, identifier] = lastwarn();
check(isempty(identifier), 'warning %s', identifier);
end

function bad_modes(context)
message = 'Unknown mode: the mode must be ''physical'' or ''raw''.';
image = copy_fixture(context, 'u16.fits');
before = file_bytes(image);
x = uint16(magic(3));
calls = {
    @() pixload(image, 1)
    @() pixload(image, 'scaled')
    @() pixload(image, ['raw'; 'raw'])
    @() pixload(image, {'raw'})
    @() pixload(image, '')
    @() pixloadbox(image, [1 1], [2 2], 'phys')
    @() pixloadbox(image, [1 1], [2 2], 2)
    @() pixstore(image, x, 'rawest')
    @() pixstore(image, x, struct(), 1)
    @() pixstore(image, x, struct(), 'default')
    @() pixstorebox(image, x, [1 1], 'none')
    @() pixstorebox(image, x, [1 1], struct(), [])
    @() pixstorebox(image, x, [1 1], struct(), 'physical ')
    };
for k = 1:numel(calls)
    [actual, output, identifier] = capture_error(calls{k});
    check(strcmp(actual, message) && strcmp(identifier, 'tembra:args') && isempty(output), ...
          'call %d: ''%s'' (%s), printed ''%s''', k, actual, identifier, output);
end
check(isequal(file_bytes(image), before), 'a refused mode changed the file');
check(~exist(fullfile(context.work, 'new.fits'), 'file'), 'a file was created');
end

function mode_forms(context)
file = fullfile(context.fixtures, 'u16.fits');
check_equal(pixload(file, 'PhYsIcAl'), pixload(file, 'physical'), 'a mode in mixed case');
check_failure(@() pixload(file, 'raw', 1), 'One input required.', '');
check_failure(@() pixloadbox(file, [1 1], [1 1], 'raw', 1), 'Three inputs required.', '');
check_failure(@() pixstore(file, 1, 1), 'The header must be a 1x1 struct array.', '');
end

function classes = all_classes()
classes = {'double', 'single', 'int8', 'uint8', 'int16', 'uint16', 'int32', 'uint32', 'int64', 'uint64'};
end

% An array of a class with its extremes first, of the given size.
function x = class_array(class_name, dims)
count = prod(dims);
if any(strcmp(class_name, {'double', 'single'}))
    extremes = [-realmax(class_name) realmax(class_name) -Inf NaN];
else
    extremes = [intmin(class_name) intmax(class_name)];
end
x = cast(mod(0:count - 1, 100), class_name);
x(1:min(count, numel(extremes))) = cast(extremes(1:min(count, numel(extremes))), class_name);
x = reshape(x, [dims 1]);
end

function physical_round_trip(context)
lengths = [3 2 1 2 3 1 2 1 2];
for c = all_classes()
    for naxis = 1:9
        dims = lengths(1:naxis);
        if naxis == 1
            dims = [5 1];
        end
        x = class_array(c{1}, dims);
        file = fullfile(context.work, sprintf('%s_%d.fits', c{1}, naxis));
        pixstore(file, x, 'physical');
        what = sprintf('%s with %d axes', c{1}, naxis);
        check_equal(pixload(file, 'physical'), x, what);
        % A box written into the image and read back (CFITSIO writes boxes
        % of at most seven axes).
        if ndims(x) > 7
            continue;
        end
        first = ones(1, ndims(x));
        first(1) = 2;
        part = reshape(flipud(x(2:end, :)), [size(x, 1) - 1, size(x)(2:end)]);
        pixstorebox(file, part, first, struct(), 'physical');
        expected = x;
        expected(2:end, :) = part(:, :);
        check_equal(pixload(file, 'physical'), expected, [what ' after a box']);
        check_equal(pixloadbox(file, first, size(expected), 'physical'), part, [what ', the box']);
        if naxis == 3
            check_equal(astro_values(file), expected, [what ' read by astropy']);
            check_fitsverify(file);
        end
    end
end
% With a header and a mode.
file = fullfile(context.work, 'with_header.fits');
pixstore(file, uint16([0 65535]), struct('OBSERVER', 'me'), 'Physical');
check_equal(pixload(file, 'physical'), uint16([0 65535]), 'uint16 with a header');
check_equal(cardload(file).OBSERVER, 'me', 'the header written with the mode');
check_equal(cardload(file).BZERO, int32(32768), 'BZERO of uint16');
end

function physical_boxes(context)
u16 = copy_fixture(context, 'u16.fits');
pixstorebox(u16, int64([65535; 0]), [2 2], 'physical');
pixstorebox(u16, int8([127; 5]), [1 1], 'physical');
check_equal(pixload(u16, 'physical'), uint16([127 32768; 5 65535; 32767 0]), 'int64 and int8 into a uint16 image');
% Values the image cannot hold are refused before anything is written.
before = file_bytes(u16);
rows = {
    u16, @() pixstorebox(u16, int64(65536), [1 1], 'physical')
    u16, @() pixstorebox(u16, int8(-1), [1 1], 'physical')
    u16, @() pixstorebox(u16, uint64(2^40), [1 1], 'physical')
    };
i64 = copy_fixture(context, 'i64.fits');
u64 = copy_fixture(context, 'u64.fits');
rows(end + 1, :) = {i64, @() pixstorebox(i64, uint64(9223372036854775808), [1 1], 'physical')};
rows(end + 1, :) = {u64, @() pixstorebox(u64, int64(-1), [1 1], 'physical')};
for k = 1:size(rows, 1)
    unchanged = file_bytes(rows{k, 1});
    check_failure(rows{k, 2}, 'Could not write the image to the FITS file.', sprintf('15 An error occurred: 412\n'));
    check(isequal(file_bytes(rows{k, 1}), unchanged), 'refused box %d changed the file', k);
end
check(isequal(file_bytes(u16), before), 'a refused box changed the uint16 image');
% 64-bit values beyond 2^53 are written exactly.
big = int64(9007199254740993);
pixstorebox(i64, [big; -big], [1 2], 'physical');
check_equal(pixloadbox(i64, [1 2], [2 2], 'raw'), [big; -big], 'int64 beyond 2^53');
pixstorebox(u64, uint64(18446744073709551615), [3 1], 'physical');
check_equal(pixloadbox(u64, [3 1], [3 1], 'physical'), uint64(18446744073709551615), 'the largest uint64');
end

% The physicalValues hint of WRITER on FILE.
function hint = physical_write_hint(writer, file)
hint = sprintf('''%s'' was not written: %s(..., ''physical'') stores the array''s values exactly.', file, writer);
end

function default_writes(context)
file = fullfile(context.work, 'default.fits');
check_hinted_failure(@() pixstore(file, zeros(2, 'int8')), 'Cannot continue.', ...
                     sprintf('51 Unsupported data type for image.\n'), 'pixstore', physical_write_hint('pixstore', file));
for c = {'int64', 'uint64'}
    check_hinted_failure(@() pixstore(file, zeros(2, c{1})), 'Cannot continue.', ...
                         sprintf('32 Unsupported data type for header image.\n'), 'pixstore', ...
                         physical_write_hint('pixstore', file));
end
image = copy_fixture(context, 'u16.fits');
check_hinted_failure(@() pixstorebox(image, int8(1), [1 1]), 'Cannot continue.', ...
                     sprintf('51 Unsupported data type for image.\n'), 'pixstorebox', physical_write_hint('pixstorebox', image));
pixstore(file, uint16([1 2 3]));
header = cardload(file);
check(header.BITPIX == 16 && ~isfield(header, 'BZERO'), 'the default mode wrote uint16 otherwise');
end

function raw_writes(context)
% Into a scaled image: the stored values, as astropy reads them unscaled.
file = copy_fixture(context, 'scaled16.fits');
pixstorebox(file, int16([5; -32768]), [2 1], 'raw');
stored = astro_values(file, 0, 'stored');
check_equal(stored(2:3, 1), int16([5; -32768]), 'stored values of a raw box');
check_equal(pixloadbox(file, [2 1], [3 1], 'raw'), int16([5; -32768]), 'the raw box read back');
physical = pixloadbox(file, [2 1], [3 1], 'physical');
check(abs(physical(1) - single(100.05)) < 1e-4 && isnan(physical(2)), 'the raw box read physically: %s', mat2str(physical));
% A whole image with the scaling of its own header: the values stored as given.
file = fullfile(context.work, 'raw.fits');
pixstore(file, uint8([0 7 255]), struct('BSCALE', 2, 'BZERO', -100), 'RAW');
check_equal(pixload(file, 'raw'), uint8([0 7 255]), 'raw whole image');
check_equal(pixload(file, 'physical'), single([-100 -86 410]), 'the raw image read physically');
check_equal(astro_values(file), single([-100 -86 410]), 'the raw image read by astropy');
% int64 is the class of BITPIX 64.
x = int64([intmin('int64') -1 0 9007199254740993 intmax('int64')]);
pixstore(file, x, 'raw');
check_equal(cardload(file).BITPIX, int32(64), 'BITPIX of raw int64');
check_equal(pixload(file, 'raw'), x, 'raw int64');
check_equal(astro_values(file), x, 'raw int64 read by astropy');
% Stored values the image cannot hold are refused before anything is written.
file = copy_fixture(context, 'u16.fits');
before = file_bytes(file);
check_failure(@() pixstorebox(file, int32(40000), [1 1], 'raw'), 'Could not write the image to the FITS file.', ...
              sprintf('15 An error occurred: 412\n'));
check_failure(@() pixstorebox(file, uint64(1), [1 1], 'raw'), 'Cannot continue.', ...
              sprintf('51 Unsupported data type for image.\n'));
check(isequal(file_bytes(file), before), 'a refused raw box changed the file');
end
