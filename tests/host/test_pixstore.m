function cases = test_pixstore()
cases = {
    'pixstore refuses wrong argument counts and kinds before any file work', @argument_errors
    'pixstore writes every class and shape with its BITPIX, as astropy reads it', @classes_and_shapes
    'pixstore replaces an image of another size and BITPIX', @replaces_image
    'pixstore writes header fields, from the third argument only', @header_fields
    'pixstore refuses classes outside its BITPIX table at site 32 before any file work', @site32
    'pixstore refuses int8, sparse, complex and ten-axis data at site 51 before any file work', @site51
    'pixstore reports unsigned values the signed image cannot hold at site 15', @unsigned_overflow
    'pixstore refuses values its image cannot hold before it touches the file', @refused_values
    'pixstore takes the scaling its own header sets, as CFITSIO applies it', @header_scaling
    'pixstore removes the scaling and BLANK of the image it replaces', @old_scaling
    'pixstore writes an empty array as an image without pixels', @empty_array
    'pixstore writes images of eight and nine axes', @many_axes
    'pixstore with a leading ! writes the file anew', @clobber_name
    'pixstore with header fields it refuses creates, replaces and changes nothing', @refused_header
    'pixstore writes the image and header of the HDU the name selects', @selected_hdu
    'a header copied from another file changes no pixel: no scaling on floating-point data, checksums computed, axes kept', @copied_header
    'pixstore of file.fits[N] appends an image extension to a file of N HDUs, and to a missing file after an empty primary HDU', @appends
    'pixstore(f, x, h, c) copies a header with its comments and commentary in one call, without a scaling warning, in every mode', @copy_with_comments
    'pixstore tells the comments form by a struct in the fourth place, and refuses comments that are no texts before any file work', @comments_form
    'only pixstore appends, only right after the last HDU, and a refused append changes nothing', @refused_appends
    'pixstore of file.fits[+] appends after the last HDU however many there are, and creates a missing file', @plus_appends
    'the writers take every relative name the readers take, however long the absolute name', @long_names
    };
end

function argument_errors(context)
file = fullfile(context.work, 'a.fits');
check_failure(@() pixstore(file), 'At least two inputs required.', '');
check_failure(@() with_result(file), 'Too many output arguments.', '');
check_failure(@() pixstore(3, 1), 'Input must be a string (filename).', '');
check_failure(@() pixstore(file, 1, 5), 'The header must be a 1x1 struct array.', '');
check(~exist(file, 'file'), 'a refused call created the file');
end

function with_result(file)
r = pixstore(file, 1); %#ok<NASGU>
end

function classes_and_shapes(context)
table = {'double', -64; 'single', -32; 'uint8', 8; 'int16', 16; 'uint16', 16; 'int32', 32; 'uint32', 32};
shapes = {[1 5], [5 1], [3 4], [2 3 4]};
for c = 1:size(table, 1)
    for s = 1:numel(shapes)
        shape = shapes{s};
        data = cast(reshape(1:prod(shape), shape) * 3, table{c, 1});
        if isfloat(data)
            data(1) = -0.5;
        end
        file = fullfile(context.work, sprintf('%s_%d.fits', table{c, 1}, s));
        pixstore(file, data);
        [pixels, bitpix] = astro_image(file);
        what = sprintf('%s %s', table{c, 1}, mat2str(shape));
        check(bitpix == table{c, 2}, '%s: BITPIX %d', what, bitpix);
        check_equal(pixels, double(data), what);
        check_fitsverify(file);
    end
end
file = fullfile(context.work, 'magic.fits');
pixstore(file, magic(4));
check_equal(pixload(file), magic(4), 'magic(4) read back');
end

function replaces_image(context)
file = fullfile(context.work, 'replace.fits');
pixstore(file, ones(100, 100, 'int16'));
data = single(reshape(1:25, 5, 5));
pixstore(file, data);
[pixels, bitpix] = astro_image(file);
check(bitpix == -32, 'BITPIX %d', bitpix);
check_equal(pixels, double(data), '5x5 single over 100x100 int16');
check_fitsverify(file);
end

function header_fields(context)
h = struct('OBJECT', 'M51', 'EXPTIME', 12.5);
file = fullfile(context.work, 'three.fits');
pixstore(file, eye(3), h);
[value, kind] = astro_card(file, 'OBJECT');
check(strcmp(kind, 'string') && strcmp(value, 'M51'), 'OBJECT not written');
check_fitsverify(file);
file = fullfile(context.work, 'four.fits');
pixstore(file, eye(3), h, 1, 1);
[~, kind] = astro_card(file, 'OBJECT');
check(isempty(kind), 'the header of a five-argument call was written');
file = fullfile(context.work, 'array.fits');
pixstore(file, eye(3), struct('K', {1, 2}));
check_equal(astro_card(file, 'K'), 1, 'K from the first element');
end

% CALL, a pixstore of FILE, fails with MESSAGE and LINE, followed by the
% hint that the physical mode stores the data where HINTED.
function check_refused(call, message, line, file, hinted)
if hinted
    check_hinted_failure(call, message, line, 'pixstore', ...
                         sprintf('''%s'' was not written: pixstore(..., ''physical'') stores the array''s values exactly.', file));
else
    check_failure(call, message, line);
end
end

function site32(context)
file = fullfile(context.work, 'new.fits');
% {data, whether the physical mode stores it}
rows = {true(2), false; 'text', false; int64([1 2]), true; uint64(1), true; {1}, false; struct('a', 1), false};
for r = 1:size(rows, 1)
    check_refused(@() pixstore(file, rows{r, 1}, struct('K', 1)), 'Cannot continue.', ...
                  sprintf('32 Unsupported data type for header image.\n'), file, rows{r, 2});
end
check(~exist(file, 'file'), 'a refused array created the file');
end

function site51(context)
existing = copy_fixture(context, 'i16.fits');
before = file_bytes(existing);
missing = fullfile(context.work, 'missing.fits');
rows = {int8([1 -2; 3 4]), true; sparse([1 0; 0 2]), false; complex([1 2], [3 4]), false
        ones(2, 2, 2, 2, 2, 2, 2, 2, 2, 2), false};
for r = 1:size(rows, 1)
    for file = {existing, missing}
        check_refused(@() pixstore(file{1}, rows{r, 1}, struct('K', 1)), 'Cannot continue.', ...
                      sprintf('51 Unsupported data type for image.\n'), file{1}, rows{r, 2});
    end
end
check(isequal(file_bytes(existing), before), 'refused data changed the file');
check(~exist(missing, 'file'), 'refused data created the file');
end

function unsigned_overflow(context)
file = fullfile(context.work, 'u16.fits');
check_refused(@() pixstore(file, uint16([1 65535])), 'Could not write the image to the FITS file.', ...
              sprintf('15 An error occurred: %d\n', 412), file, true);
end

function refused_values(context)
existing = copy_fixture(context, 'i16.fits');
before = file_bytes(existing);
missing = fullfile(context.work, 'missing.fits');
line = sprintf('15 An error occurred: %d\n', 412);
% {data, header, whether the physical mode stores them: it takes unsigned
% data with the BZERO of their convention, whatever the header says}
cases = {
    uint16([1 40000]), struct('MARK', 1), true
    uint32([1 2147483648]), struct('MARK', 1), true
    int16([1 20000]), struct('BSCALE', 0.5), false
    uint8([0 255]), struct('BZERO', 100), false
    uint16([0 65535]), struct('bzero', 32767), true
    };
for k = 1:size(cases, 1)
    for file = {existing, missing}
        check_refused(@() pixstore(file{1}, cases{k, 1:2}), 'Could not write the image to the FITS file.', line, ...
                      file{1}, cases{k, 3});
    end
end
check(isequal(file_bytes(existing), before), 'refused values changed the file');
check(~exist(missing, 'file'), 'refused values created the file');
end

function header_scaling(context)
cases = {
    uint16([0 1 32768 65535]), struct('BZERO', 32768)
    uint16([0 65535]), struct('bzero', single(32768))
    uint32([0 2147483648 4294967295]), struct('BZERO', 2147483648)
    int16([1 -2 16383]), struct('BSCALE', 0.5, 'BZERO', int16(0))
    uint8([0 100 127]), struct('BZERO', int16(-128))
    };
for k = 1:size(cases, 1)
    file = fullfile(context.work, sprintf('scaled%d.fits', k));
    pixstore(file, cases{k, :});
    check_equal(astro_image(file), double(cases{k, 1}), sprintf('scaled image %d in astropy', k));
    check_fitsverify(file);
end
end

function old_scaling(context)
% BZERO 32768 over int16 pixels, and a float image with a BLANK.
table = {'double', [0.001 1.5; -2 1e10]; 'single', [0.001 1.5; -2 1e10]; 'uint8', [0 1; 200 255]; ...
         'int16', [-32768 1; 2 32767]; 'uint16', [0 1; 2 32767]; 'int32', [-2147483648 1; 2 2147483647]; ...
         'uint32', [0 1; 2 2147483647]};
for fixture = {'bzero_fits.fits', 'f32_blank.fits'}
    for c = 1:size(table, 1)
        file = copy_fixture(context, fixture{1});
        data = cast(table{c, 2}, table{c, 1});
        pixstore(file, data);
        what = sprintf('%s over %s', table{c, 1}, fixture{1});
        check_equal(double(pixload(file)), double(data), what);
        check_equal(astro_image(file), double(data), [what ' in astropy']);
        cards = astro('header', file);
        for keyword = {'BSCALE', 'BZERO', 'BLANK'}
            [~, kind] = astro_card(cards, keyword{1});
            check(isempty(kind), '%s: %s left from the old image', what, keyword{1});
        end
        check_fitsverify(file);
        delete(file);
    end
end
% Scaling set by the call's header stays, and is applied.
file = copy_fixture(context, 'bzero_fits.fits');
pixstore(file, uint16([0 65535]), struct('BZERO', 32768));
check_equal(astro_image(file), [0 65535], 'BZERO set again');
file = copy_fixture(context, 'f32_blank.fits');
pixstore(file, int16([-1 5]), struct('BLANK', int16(-1)));
check_equal(astro_card(file, 'BLANK'), -1, 'BLANK set by the call');
check_equal(pixload(file), int16([-1 5]), 'pixels under the BLANK set by the call');
end

function empty_array(context)
file = fullfile(context.work, 'empty.fits');
pixstore(file, zeros(0, 3));
check_fitsverify(file);
check_equal(pixload(file), zeros(0, 3), 'the empty image read back');
h = cardload(file);
check(h.NAXIS1 == 0 && h.NAXIS2 == 3 && h.BITPIX == -64, 'empty image header');
end

function many_axes(context)
for n = [8 9]
    data = int16(reshape(1:2^n, 2 * ones(1, n)));
    file = fullfile(context.work, sprintf('axes%d.fits', n));
    pixstore(file, data);
    check_equal(pixload(file), data, sprintf('%d axes', n));
    check_equal(astro_image(file), double(data), sprintf('%d axes in astropy', n));
    check_fitsverify(file);
end
end

function clobber_name(context)
file = fullfile(context.work, 'anew.fits');
pixstore(file, magic(5), struct('OLD', 1));
pixstore(['!' file], int16([1 2; 3 4]), struct('NEW', 2));
check_equal(pixload(file), int16([1 2; 3 4]), 'the image written anew');
h = cardload(file);
check(isfield(h, 'NEW') && ~isfield(h, 'OLD'), 'the old header survived');
check(~exist(['!' file], 'file'), 'a file named with the ! was made');
check_fitsverify(file);
end

function refused_header(context)
headers = {struct('GOOD', 1, 'BAD', NaN), struct('GOOD', 1, 'BAD', {{1}}), struct('NAXI?', 1)};
lines = {sprintf('27 An error occurred: 402\n. Could not write key for field ''BAD''.'), ...
         sprintf('25 Unsupported data type for header field ''BAD''.\n'), ...
         sprintf('27 An error occurred: 207\n. Could not write key for field ''NAXI?''.')};
messages = {'Could not write key.', 'Cannot continue.', 'Could not write key.'};
for k = 1:numel(headers)
    missing = fullfile(context.work, 'missing.fits');
    check_failure(@() pixstore(missing, magic(3), headers{k}), messages{k}, lines{k});
    check(~exist(missing, 'file'), 'header %d: the file was created', k);
    file = copy_fixture(context, 'u8.fits');
    before = file_bytes(file);
    for name = {file, ['!' file]}
        check_failure(@() pixstore(name{1}, magic(3), headers{k}), messages{k}, lines{k});
        check(isequal(file_bytes(file), before), 'header %d: %s changed the file', k, name{1});
    end
end
end

function selected_hdu(context)
% Extension 1 grows, which moves the extensions after it.
file = copy_fixture(context, 'extensions.fits');
data = int32(magic(40));
pixstore([file '[1]'], data, struct('ORIGIN', 'resized'));
[pixels, bitpix] = astro_image(file, 1);
check(bitpix == 32 && isequal(pixels, double(data)), 'extension 1 image');
check(strcmp(astro_card(astro('header', file, '1'), 'ORIGIN'), 'resized'), 'extension 1 header');
check(strcmp(astro_card(file, 'ORIGIN'), 'primary'), 'the primary header changed');
check(isequal(astro_image(file, 2), [1 2; 3 4]), 'extension 2 after the resize');
check(strcmp(astro_card(astro('header', file, '3'), 'EXTNAME'), 'TAB'), 'the table after the resize');
check_equal(pixload([file '[1]']), data, 'extension 1 read back');
check_fitsverify(file);
missing = fullfile(context.work, 'missing.fits');
[message, output] = capture_error(@() pixstore([missing '[2]'], data));
check(strcmp(message, 'Could not open file for writing.') && strncmp(output, '23 An error occurred: ', 22), ...
      '%s / %s', message, output);
check(~exist(missing, 'file'), 'a name selecting an HDU past the first of a missing file created it');
end

function copy_with_comments(context)
% A camera's frame (unsigned 16-bit values as BZERO 32768) copied onto a
% float result and onto its own values, with a HISTORY text of the result's.
source = fullfile(context.fixtures, 'camera_frame.fits');
[h, c] = cardload(source);
h.HISTORY = 'Mean of 20 frames';
x = pixload(source, 'physical');
copies = {
    % data, mode, scaling written
    single(x) / 3, {}, false
    double(x), {'raw'}, false
    x, {'physical'}, true
    };
listing = fullfile(context.work, 'copies.txt');
fid = fopen(listing, 'w');
for k = 1:size(copies, 1)
    [data, mode, scaled] = copies{k, :};
    copy = fullfile(context.work, sprintf('copy%d.fits', k));
    output = capture_output(@() pixstore(copy, data, h, c, mode{:}));
    what = sprintf('%s %s', class(data), strjoin(mode, ''));
    check(isempty(output), '%s: pixstore printed %s', what, output);
    check_equal(pixload(copy, 'physical'), data, [what ': the pixels']);
    [h2, c2] = cardload(copy);
    check_equal(isfield(h2, {'BSCALE', 'BZERO'}), [scaled scaled], [what ': the scaling']);
    check_equal(c2.HISTORY, {'Acquired at the telescope'; 'Frame 1 of 20'; 'Mean of 20 frames'}, [what ': HISTORY']);
    check_equal(c2.COMMENT(end), {'Camera frame'}, [what ': the last COMMENT']);
    check_equal(c2.(''), c.(''), [what ': the blank-name cards']);
    for name = {'OBJECT', 'EXPTIME', 'CCD-TEMP', 'GAIN', 'BZERO', 'BSCALE'}
        if isfield(c2, name{1})
            check_equal(c2.(name{1}), c.(name{1}), sprintf('%s: the comment of %s', what, name{1}));
        end
    end
    check_fitsverify(copy);
    % astropy compares a copy of the pixels as they are, or divided by 3.
    if isempty(mode) || isa(data, class(x))
        fprintf(fid, '%s[0]\t%s\t%d\n', source, copy, isempty(mode));
    end
    % Storing the copy's own header and comments back changes nothing.
    before = file_bytes(copy);
    cardstore(copy, h2, c2);
    check(isequal(file_bytes(copy), before), '%s: the copy stored back changed', what);
end
fclose(fid);
% astropy's reading of the source and the copies: values, comments and
% commentary in order (of the float copy, the pixels divided by 3).
problems = astro('copies', listing);
check(isempty(problems), '%s', strjoin(cellstr(problems)', '; '));
end

function comments_form(context)
file = fullfile(context.work, 'form.fits');
h = struct('OBJECT', 'M31', 'EXPTIME', 30);
c = struct('OBJECT', 'the target', 'EXPTIME', 'seconds');
% Without a struct in the fourth place the calls are those of before: a
% fourth argument that is no mode is refused as one, five or more
% arguments ignore the header.
check_failure(@() pixstore(file, 1, h, 5), 'Unknown mode: the mode must be ''physical'' or ''raw''.', '');
check_failure(@() pixstore(file, 1, h, {c}), 'Unknown mode: the mode must be ''physical'' or ''raw''.', '');
check_failure(@() pixstore(file, 1, h, c, 'linear'), 'Unknown mode: the mode must be ''physical'' or ''raw''.', '');
check_failure(@() pixstore(file, 1, h, c, 5), 'Unknown mode: the mode must be ''physical'' or ''raw''.', '');
check_failure(@() pixstore(file, 1, h, struct('A', {'a', 'b'})), 'The comments must be a 1x1 struct array.', '');
check_failure(@() pixstore(file, 1, 5, c), 'The header must be a 1x1 struct array.', '');
% Comments that are no texts, refused with the field's name.
refused = {
    'EXPTIME', 30
    'OBJECT', {'the target'}
    'OBJECT', ['ab'; 'cd']
    'HISTORY', {1}
    'COMMENT', 0
    };
for k = 1:size(refused, 1)
    bad = c;
    bad.(refused{k, 1}) = refused{k, 2};
    check_failure(@() pixstore(file, 1, h, bad), sprintf(['The comments must be texts: the field ''%s'' is ' ...
                  'neither a char row nor, for COMMENT, HISTORY or the blank name, a cell array of texts.'], ...
                  refused{k, 1}), '');
end
check(~exist(file, 'file'), 'a refused call created the file');
pixstore(file, 1, h, 'raw', 5);
check(~isfield(cardload(file), 'OBJECT'), 'the header of a five-argument call without comments was written');
% The comments and a mode after them; the commentary as char arrays.
c.HISTORY = {'step 1'};
c.COMMENT = ['one'; 'two'];
pixstore(file, int16([1 2; 3 4]), h, c, 'RAW');
[h2, c2] = cardload(file);
check_equal({h2.OBJECT, c2.OBJECT, c2.EXPTIME, c2.HISTORY}, {'M31', 'the target', 'seconds', {'step 1'}}, ...
            'the header and comments written');
check_equal(pixload(file), int16([1 2; 3 4]), 'the pixels');
check(~any(strcmp(c2.COMMENT, 'one')), 'a char COMMENT of the comments was written');
end

function copied_header(context)
camera = fullfile(context.work, 'camera.fits');
pixstore(camera, uint16([0 1000; 40000 65535]), struct('BZERO', 32768, 'BSCALE', 1, 'BLANK', int32(-32768), ...
                                                       'OBJECT', 'M31'));
raw = pixload(camera, 'physical');
% A float result with the camera's header: no BSCALE, BZERO or BLANK, in
% every mode, and values exact as astropy reads them.
for mode = {{}, {'physical'}, {'raw'}}
    for class_name = {'single', 'double'}
        processed = fullfile(context.work, sprintf('processed_%s.fits', class_name{1}));
        x = cast(raw, class_name{1}) / 1000;
        pixstore(processed, x, cardload(camera), mode{1}{:});
        h = cardload(processed);
        where = sprintf('%s %s', class_name{1}, strjoin(mode{1}, ''));
        check(~any(isfield(h, {'BSCALE', 'BZERO', 'BLANK'})), '%s: scaling written onto floating-point data', where);
        check_equal(h.OBJECT, 'M31', [where ': another keyword']);
        check_equal(astro_values(processed), x, [where ': the pixels astropy reads']);
        delete(processed);
    end
end
% Checksums of the header argument are those of another HDU: the copy
% gets its own, which astropy and fitsverify find true.
source = '/usr/lib/python3/dist-packages/astropy/io/fits/tests/data/checksum.fits';
copy = fullfile(context.work, 'copy.fits');
pixstore(copy, int16(magic(6)), cardload(source));
sums = astro('checksums', copy);
check(sums(1).held && sums(1).checksum && sums(1).datasum, 'the copied checksums are not true of the copy');
check_fitsverify(copy);
% NAXIS and NAXISn that agree with the array give the image the header's
% axes: a one-axis image, and a cube whose last axis has length 1.
shapes = {
    % array, header axes, axes written
    (1:5)', [5], [5]
    zeros(4, 3), [4 3 1], [4 3 1]
    zeros(4, 3), [4 5 1], [4 3]
    zeros(4, 3, 2), [4 3], [4 3 2]
    };
for k = 1:size(shapes, 1)
    axes = shapes{k, 2};
    h = struct('NAXIS', int32(numel(axes)));
    for a = 1:numel(axes)
        h.(sprintf('NAXIS%d', a)) = int32(axes(a));
    end
    file = fullfile(context.work, sprintf('axes%d.fits', k));
    pixstore(file, shapes{k, 1}, h);
    written = astro('header', file);
    naxis = astro_card(written, 'NAXIS');
    check_equal(double(naxis), numel(shapes{k, 3}), sprintf('NAXIS of shape %d', k));
    for a = 1:numel(shapes{k, 3})
        check_equal(double(astro_card(written, sprintf('NAXIS%d', a))), shapes{k, 3}(a), sprintf('NAXIS%d of shape %d', a, k));
    end
    check_fitsverify(file);
end
end

function appends(context)
% An archive's file: empty primary HDU, images, tables, a compressed image.
file = fullfile(context.work, 'archive.fits');
astro('extensions', file);
old = file_bytes(file);
held = numel(hduinfo(file));
mask = uint16([0 1; 65535 7]);
pixstore(sprintf('%s[%d]', file, held), mask, struct('EXTNAME', 'MASK', 'EXTVER', 2), 'physical');
pixstore(sprintf('%s[%d]', file, held + 1), reshape(single(1:24), 2, 3, 4));
new = file_bytes(file);
check(numel(new) > numel(old) && isequal(new(1:numel(old)), old), 'the HDUs the file held changed');
check_fitsverify(file);
info = hduinfo(file);
check_equal({info(end - 1 : end).name}, {'MASK', ''}, 'names of the appended HDUs');
check_equal([info(end - 1 : end).version], [2 1], 'versions of the appended HDUs');
check_equal(astro_image(file, held), double(mask), 'the appended mask, as astropy reads it');
check_equal(astro_image(file, held + 1), double(reshape(1:24, 2, 3, 4)), 'the appended cube, as astropy reads it');
check_equal(pixload(sprintf('%s[%d]', file, held), 'physical'), mask, 'the appended mask read back');
% A missing file gets an empty primary HDU, then the image.
file = fullfile(context.work, 'new.fits');
pixstore([file '[1]'], int16(magic(4)), struct('EXTNAME', 'SCI'));
check_fitsverify(file);
listed = astro('hdus', file);
check_equal({listed.name; listed.type}, {'', 'SCI'; 'image', 'image'}, 'HDUs of the new file');
check(isempty(listed(1).size), 'the primary HDU of the new file holds an image');
check_equal(astro_image(file, 1), double(magic(4)), 'the image of the new file, as astropy reads it');
end

function refused_appends(context)
file = fullfile(context.work, 'two.fits');
pixstore(file, magic(3));
pixstore([file '[1]'], magic(4));
old = file_bytes(file);
calls = {
    % call, status printed
    @() pixstore([file '[3]'], 1), 107
    @() pixstore([file '[EXTRA]'], 1), 301
    @() cardstore([file '[2]'], struct('A', 1)), 107
    @() carddrop([file '[2]'], 'A'), 107
    @() pixstorebox([file '[2]'], 1, [1 1]), 107
    };
for c = 1:size(calls, 1)
    [~, output] = capture_error(calls{c, 1});
    check(~isempty(strfind(output, sprintf('An error occurred: %d', calls{c, 2}))), ...
          'call %d printed ''%s''', c, output);
    check(isequal(file_bytes(file), old), 'refused call %d changed the file', c);
end
missing = fullfile(context.work, 'missing.fits');
for call = {@() pixstore([missing '[2]'], 1), @() pixstore([missing '[0]'], 1), @() cardstore([missing '[1]'], struct('A', 1))}
    [message, output] = capture_error(call{1});
    check(~isempty(message) && ~isempty(regexp(output, 'An error occurred: -?\d+', 'once')), 'missing file: ''%s''', output);
    check(exist(missing, 'file') ~= 2, 'a refused call created %s', missing);
end
left = dir(fullfile(context.work, '.*tembra*'));
check(isempty(left), '%s left behind', strjoin({left.name}, ', '));
end

function plus_appends(context)
% The same name appends each time: its meaning does not depend on the count.
file = fullfile(context.work, 'archive.fits');
astro('extensions', file);
held = numel(hduinfo(file));
old = file_bytes(file);
images = {uint8([1 2; 3 4]), reshape(single(1:24), 2, 3, 4), int16(-magic(3))};
for k = 1:numel(images)
    pixstore([file '[+]'], images{k}, struct('EXTNAME', sprintf('ADDED%d', k)));
end
new = file_bytes(file);
check(isequal(new(1:numel(old)), old), 'the HDUs the file held changed');
check_fitsverify(file);
info = hduinfo(file);
check_equal(numel(info), held + numel(images), 'HDUs after the appends');
for k = 1:numel(images)
    check_equal({info(held + k).name, info(held + k).type}, {sprintf('ADDED%d', k), 'image'}, sprintf('append %d', k));
    check_equal(astro_image(file, held + k - 1), double(images{k}), sprintf('append %d, as astropy reads it', k));
    check_equal(pixload(sprintf('%s[ADDED%d]', file, k)), images{k}, sprintf('append %d read back', k));
end
% Blanks around the + change nothing; file.fits[N] with N the count still appends.
pixstore([file '[ + ]'], 5);
pixstore(sprintf('%s[%d]', file, numel(info) + 1), 6);
check_equal(numel(hduinfo(file)), held + numel(images) + 2, 'HDUs after the last appends');
check_equal(astro_image(file, numel(info) + 1), 6, 'the append by number');
% A missing file: an empty primary HDU, then the image.
missing = fullfile(context.work, 'new.fits');
pixstore([missing '[+]'], int16(magic(4)), struct('EXTNAME', 'SCI'));
pixstore([missing '[+]'], ones(2));
check_fitsverify(missing);
listed = astro('hdus', missing);
check_equal({listed.name}, {'', 'SCI', ''}, 'HDUs of the new file');
check(isempty(listed(1).size), 'the primary HDU of the new file holds an image');
check_equal(astro_image(missing, 1), double(magic(4)), 'the first image of the new file');
check_equal(astro_image(missing, 2), ones(2), 'the second image of the new file');
% Names that append and also write anew or filter are refused.
before = file_bytes(file);
for name = {['!' file '[+]'], [file '[+][1:2,1:2]']}
    [~, output] = capture_error(@() pixstore(name{1}, 1));
    check(strncmp(output, '23 An error occurred: 104', 25), '%s: printed ''%s''', name{1}, output);
end
check(isequal(file_bytes(file), before), 'a refused append changed the file');
left = dir(fullfile(context.work, '.*tembra*'));
check(isempty(left), '%s left behind', strjoin({left.name}, ', '));
end

function long_names(context)
% The current folder is deep enough that the absolute names pass CFITSIO's
% 1,024 characters, which the relative names stay below: 1,017 characters
% is the longest that CFITSIO's open takes (it puts 'file://' before it).
here = pwd();
restore = onCleanup(@() cd(here));
deep = context.work;
for k = 1:3
    deep = fullfile(deep, repmat('d', 1, 200));
end
mkdir(deep);
cd(deep);
for length = [990 1017]
    folder = fullfile(repmat('e', 1, 200), repmat('e', 1, 200), repmat('e', 1, 200), repmat('e', 1, 200));
    [~] = mkdir(folder);
    name = fullfile(folder, [repmat('f', 1, length - numel(folder) - 6) '.fits']);
    check_equal(numel(name), length, 'the length of the relative name');
    check(numel(fullfile(deep, name)) > 1024, 'the absolute name is not too long for CFITSIO');
    pixstore(name, magic(3));                                      % a new file
    pixstore(name, int16(magic(4)), struct('OBJECT', 'long'));     % a copy renamed over it
    cardstore(name, struct('MARK', 1));                            % in place
    carddrop(name, 'MARK');
    pixstorebox(name, int16([7 8]), [2 3]);
    pixstore([name '[+]'], single(ones(2)));                       % appended
    pixstore(['!' name '2'], uint8(5));                            % anew
    expected = int16(magic(4));
    expected(2, 3:4) = [7 8];
    check_equal(pixload(name), expected, sprintf('the image of the name of %d characters', length));
    h = cardload(name);
    check(strcmp(h.OBJECT, 'long') && ~isfield(h, 'MARK'), 'the header of the name of %d characters', length);
    check_equal(pixload([name '[1]']), single(ones(2)), sprintf('the appended image of %d characters', length));
    check_equal(astro_image(fullfile(deep, name)), double(expected), 'the image, as astropy reads it');
    check_fitsverify(name);
    check_equal(pixload([name '2']), uint8(5), sprintf('the image written anew, %d characters', length + 1));
    left = dir(fullfile(folder, '.*tembra*'));
    check(isempty(left), '%s left behind', strjoin({left.name}, ', '));
end
end
