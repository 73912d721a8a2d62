function cases = test_colstore()
cases = {
    'colstore refuses wrong argument counts and kinds before any file work', @argument_errors
    'colstore writes each class as its TFORM, TZERO and TDIM, with the values astropy reads and a clean fitsverify', @class_forms
    'colstore in the raw mode writes no TZERO and refuses the classes only a TZERO stores', @raw_mode
    'colstore(g, colload(f), cardload(f)) copies every table of the fixtures as astropy and colload read it', @round_trip_fixtures
    'colstore(g, colload(f), cardload(f)) copies the tables of real files that nobody here wrote', @round_trip_corpus
    'colstore creates a file, appends after the last HDU by [+] and [N], and replaces a table, leaving the other HDUs as they were', @where_tables_go
    'colstore refuses fields that are no columns, unequal rows, bad names, the primary HDU and images, leaving the file as it was', @refusals
    'colstore writes the header''s fields but those the columns give, and computes the checksums', @header_fields
    'colstore writes the rows straight to the file''s bytes as CFITSIO''s writer writes them: new files, appends and replaced tables', @as_cfitsio_writes
    };
end

function t = every_class()
% A field of every class colstore writes, three rows each.
t = struct();
t.FLAG = [true; false; true];
t.U8 = uint8([0; 128; 255]);
t.I8 = int8([-128; 0; 127]);
t.I16 = int16([-32768; 0; 32767]);
t.U16 = uint16([0; 32768; 65535]);
t.I32 = int32([-2147483648; 0; 2147483647]);
t.U32 = uint32([0; 1; 4294967295]);
t.I64 = int64([-9223372036854775807 - 1; 0; 9223372036854775807]);
t.U64 = uint64([0; 1; 18446744073709551615]);
t.E = single([1.5; -0; NaN]);
t.D = [pi; -Inf; 1e-300];
t.C = complex(single([1; 2; 3]), single([-1; 0; 4]));
t.M = complex([1 2; 3 4; 5 6], [7 8; 9 10; 11 12]);
t.NAME = ['M31 '; 'M42 '; 'NGC1'];
t.CUBE = reshape(int16(1:18), 3, 3, 2);
t.V = {[1 2 3]; zeros(1, 0); 4};
t.VI = {int32([1 -2]); int32(7); zeros(1, 0, 'int32')};
t.VS = {'abc'; ''; 'de'};
end

function argument_errors(context)
file = fullfile(context.work, 'a.fits');
t = struct('A', 1);
check_failure(@() colstore(), 'Two or three inputs required.', '');
check_failure(@() colstore(file), 'Two or three inputs required.', '');
check_failure(@() colstore(file, t, struct(), 'raw', 5), 'Two or three inputs required.', '');
check_failure(@() colstore(5, t), 'Input must be a string (filename).', '');
check_failure(@() colstore(file, 5), 'The table must be a 1x1 struct of columns.', '');
check_failure(@() colstore(file, struct('A', {1, 2})), 'The table must be a 1x1 struct of columns.', '');
check_failure(@() colstore(file, t, 5), 'The header must be a 1x1 struct array.', '');
check_failure(@() colstore(file, t, 'rare'), 'Unknown mode: the mode must be ''physical'' or ''raw''.', '');
check_failure(@() colstore(file, t, struct(), 2), 'Unknown mode: the mode must be ''physical'' or ''raw''.', '');
check(~exist(file, 'file'), 'a refused call created the file');
end

function keywords = astropy_keywords(file, hdu)
% The header of HDU as astropy reads it, a struct of its keywords' texts.
code = ['import json, sys; from astropy.io import fits; ' ...
        'h = fits.open(sys.argv[1], checksum=True)[int(sys.argv[2])]; ' ...
        'print(json.dumps({k: str(v) for k, v in h.header.items() if k}))'];
[status, text] = system(sprintf('/usr/bin/python3 -c "%s" "%s" %d', code, file, hdu));
check(status == 0, 'astropy could not read %s: %s', file, text);
keywords = jsondecode(text);
end

function text = bytes_hex(value)
% The bytes of a value as astro_table.py gives them: native order, first
% dimension fastest, the real parts before the imaginary ones.
if ischar(value) || islogical(value)
    value = uint8(value);
end
if iscomplex(value)
    value = [real(value(:)); imag(value(:))];
end
text = sprintf('%02x', typecast(value(:), 'uint8'));
end

function hexes = cell_hexes(column)
% The bytes of each row of a cell column of astro_table.py.
cells = column.cells;
if isempty(cells)
    cells = {};
elseif isstruct(cells)
    cells = num2cell(cells);
end
hexes = cellfun(@(c) c.hex, cells(:)', 'UniformOutput', false);
end

function class_forms(context)
file = fullfile(context.work, 'classes.fits');
t = every_class();
colstore(file, t);
check_fitsverify(file);
check_equal(colload([file '[1]']), t, 'colload of what colstore wrote');
k = astropy_keywords(file, 1);
forms = {'FLAG', '1L', ''; 'U8', '1B', ''; 'I8', '1B', '-128'; 'I16', '1I', ''; 'U16', '1I', '32768'
         'I32', '1J', ''; 'U32', '1J', '2147483648'; 'I64', '1K', ''; 'U64', '1K', '9223372036854775808'
         'E', '1E', ''; 'D', '1D', ''; 'C', '1C', ''; 'M', '2M', ''; 'NAME', '4A', ''; 'CUBE', '6I', ''
         'V', '1PD(3)', ''; 'VI', '1PJ(2)', ''; 'VS', '1PA(3)', ''};
for n = 1:size(forms, 1)
    check_equal(k.(sprintf('TTYPE%d', n)), forms{n, 1}, sprintf('TTYPE%d', n));
    check_equal(k.(sprintf('TFORM%d', n)), forms{n, 2}, sprintf('TFORM%d', n));
    zero = sprintf('TZERO%d', n);
    if isempty(forms{n, 3})
        check(~isfield(k, zero), '%s written for %s', zero, forms{n, 1});
    else
        check_equal(k.(zero), forms{n, 3}, zero);
    end
end
check_equal(k.TDIM15, '(3,2)', 'TDIM of the cube');
columns = astropy_columns(file, '1');
for n = 1:numel(columns)
    column = columns{n};
    value = t.(column.name);
    if iscell(value)
        check_equal(cell_hexes(column), cellfun(@bytes_hex, value', 'UniformOutput', false), ['astropy''s ' column.name]);
    else
        check_equal(column.hex, bytes_hex(value), ['astropy''s ' column.name]);
        check_equal(column.shape(:)', size(value), ['astropy''s shape of ' column.name]);
    end
end
end

function raw_mode(context)
file = fullfile(context.work, 'raw.fits');
colstore(file, struct('I', int16([-1; 2]), 'K', int64([5; -6])), 'raw');
k = astropy_keywords(file, 1);
check(~isfield(k, 'TZERO1') && ~isfield(k, 'TZERO2'), 'the raw mode wrote a TZERO');
check_equal(colload([file '[1]'], 'raw'), struct('I', int16([-1; 2]), 'K', int64([5; -6])), 'the raw values');
for value = {int8(1), uint16(1), uint32(1), uint64(1)}
    other = fullfile(context.work, 'refused.fits');
    check_failure(@() colstore(other, struct('X', value{1}), 'raw'), 'Could not write the table.', ...
                  sprintf(['80 The field ''X'' is no column: a column is a numeric, logical or char array, ' ...
                           'or a cell column of numeric or char rows of one class.\n']));
    check(~exist(other, 'file'), 'a refused raw write created the file');
end
end

function check_copy(context, name, hdu, label)
% colstore of what colload and cardload read of NAME[HDU] into a new
% file: colload and astropy read the copy as they read the original.
copy = fullfile(context.work, sprintf('copy%d.fits', numel(dir(fullfile(context.work, 'copy*.fits')))));
source = sprintf('%s[%s]', name, hdu);
[t, nulls] = colload(source);
colstore(copy, t, cardload(source));
% The header's own faults (a DATE of another format, BSCALE in a table)
% go with it: the copy verifies where the original does.
[status, text] = system(sprintf('fitsverify -q -e "%s"', name));
if status == 0 && ~isempty(strfind(text, 'OK'))
    check_fitsverify(copy);
end
[u, copied_nulls] = colload([copy '[1]']);
check_equal(u, t, [label ': the columns']);
% A bit column (X) comes back as a logical one (L), which can hold nulls
% and holds none. A struct of columns holds no null of a logical column
% (a false) or of an ASCII integer column (TNULL a text): the copy has
% none there.
ascii = strcmp(cardload(source).XTENSION, 'TABLE');
for field = fieldnames(copied_nulls)'
    mask = copied_nulls.(field{1});
    if ~isfield(nulls, field{1})
        check(islogical(u.(field{1})) && ~any(mask(:)), '%s: nulls in %s', label, field{1});
    elseif islogical(u.(field{1}))
        check(~any(mask(:) & ~nulls.(field{1})(:)), '%s: nulls added to %s', label, field{1});
    else
        check_equal(mask, nulls.(field{1}), [label ': the null mask of ' field{1}]);
    end
end
for field = fieldnames(nulls)'
    check(isfield(copied_nulls, field{1}) || (ascii && isinteger(u.(field{1}))), '%s: the null mask of %s lost', ...
          label, field{1});
end
original = astropy_columns(name, hdu);
copied = astropy_columns(copy, '1');
check_equal(numel(copied), numel(original), [label ': the number of columns astropy reads']);
for n = 1:numel(original)
    a = original{n};
    b = copied{n};
    what = sprintf('%s column %s as astropy reads it', label, a.name);
    check_equal(b.name, a.name, what);
    check_equal(b.kind, a.kind, what);
    if strcmp(a.kind, 'cell')
        check_equal(cell_hexes(b), cell_hexes(a), what);
    else
        check_equal(b.dtype, a.dtype, what);
        check_equal(host_shape(b.shape), host_shape(a.shape), what);
        check_equal(b.hex, a.hex, what);
    end
end
end

function shape = host_shape(shape)
% A shape as the host keeps it: without trailing singleton dimensions past the second.
shape = shape(:)';
while numel(shape) > 2 && shape(end) == 1
    shape(end) = [];
end
end

function round_trip_fixtures(context)
file = fullfile(context.fixtures, 'tables.fits');
for hdu = {'ALLTYPES', 'ASCII', 'EMPTY'}
    check_copy(context, file, hdu{1}, hdu{1});
end
end

function round_trip_corpus(context)
tables = corpus_tables(context);
for k = 1:size(tables, 1)
    [file, index] = tables{k, :};
    check_copy(context, file, sprintf('%d', index), sprintf('%s[%d]', file, index));
end
end

function where_tables_go(context)
file = fullfile(context.work, 'a.fits');
one = struct('A', [1; 2]);
two = struct('B', {{[1 2 3]; [4 5]}});
three = struct('C', single([1; 2; 3]));
colstore(file, one);
info = hduinfo(file);
check_equal({info.type}, {'image', 'binary table'}, 'a new file');
check(isempty(info(1).size), 'the primary HDU is not empty');
colstore([file '[+]'], two);
colstore([file '[3]'], three);
colstore([file '[4]'], one);
check_equal(numel(hduinfo(file)), 5, 'HDUs after appends by [+] and [N]');
check_equal(colload([file '[3]']), three, 'a table appended by [N]');
check_fitsverify(file);
% A table with a heap in place of the first, before the other three.
before = {colload([file '[2]']), colload([file '[3]']), colload([file '[4]'])};
colstore([file '[1]'], two);
check_fitsverify(file);
check_equal(colload([file '[1]']), two, 'the table replaced');
check_equal({colload([file '[2]']), colload([file '[3]']), colload([file '[4]'])}, before, 'the HDUs after it');
% And the last one, by a smaller one.
colstore([file '[4]'], one);
check_equal(colload([file '[4]']), one, 'the last table replaced');
check_fitsverify(file);
% [1] of a missing file creates it; a leading ! writes a file anew.
other = fullfile(context.work, 'b.fits');
colstore([other '[1]'], three);
check_equal(colload([other '[1]']), three, '[1] of a missing file');
colstore(['!' file], three);
check_equal(numel(hduinfo(file)), 2, 'a file written anew');
check_equal(colload([file '[1]']), three, 'the table of a file written anew');
% After an image.
image = fullfile(context.work, 'image.fits');
pixstore(image, uint8(magic(4)));
colstore([image '[+]'], one);
check_equal(pixload(image), uint8(magic(4)), 'the image before an appended table');
check_equal(colload([image '[1]']), one, 'a table after an image');
check_fitsverify(image);
end

function check_refused(call, file, line, what)
before = file_bytes(file);
check_failure(call, 'Could not write the table.', line);
check_equal(file_bytes(file), before, [what ': the file changed']);
end

function refusals(context)
file = fullfile(context.work, 'a.fits');
pixstore(file, uint8(1));
colstore([file '[+]'], struct('A', 1));
column = ['80 The field ''%s'' is no column: a column is a numeric, logical or char array, ' ...
          'or a cell column of numeric or char rows of one class.\n'];
fields = {'S', struct('x', 1); 'H', {@sin}; 'MIXED', {{1; int8(2)}}; 'MATRIX', {{[1 2; 3 4]}}
          'NESTED', {{{1}}}; 'SPARSE', sparse([1; 0])};
for n = 1:size(fields, 1)
    t = struct(fields{n, 1}, fields{n, 2});
    check_refused(@() colstore([file '[1]'], t), file, sprintf(column, fields{n, 1}), fields{n, 1});
end
check_refused(@() colstore([file '[1]'], struct('A', [1; 2], 'B', [1; 2; 3])), file, ...
              sprintf('81 The field ''B'' has another number of rows than the first field.\n'), 'unequal rows');
long = repmat('N', 1, 69);
t = setfield(struct(), long, 1);
check_refused(@() colstore([file '[1]'], t), file, ...
              sprintf('82 The field name ''%s'' cannot be a TTYPE: it must be printable ASCII of 1 to 68 characters.\n', long), ...
              'a long name');
check_refused(@() colstore([file '[0]'], struct('A', 1)), file, ...
              sprintf('83 A table cannot be the primary HDU of ''%s[0]''.\n', file), 'the primary HDU');
check_hinted_failure(@() colstore(file, struct('A', 1)), 'Could not write the table.', ...
                     sprintf('83 A table cannot be the primary HDU of ''%s''.\n', file), 'colstore', ...
                     sprintf(['''%s'' exists, and its primary HDU cannot hold a table: write the table as an ' ...
                              'extension, ''[+]'' after the file''s last HDU or ''[N]'' in place of table N, or ' ...
                              'write the file anew with a leading !.'], file));
pixstore([file '[+]'], uint8(1));
check_refused(@() colstore([file '[2]'], struct('A', 1)), file, ...
              sprintf('84 ''%s[2]'' selects an image, which a table does not replace.\n', file), 'an image');
% A tile-compressed image is a table to CFITSIO, and an image here.
compressed = fullfile(context.work, 'compressed.fits');
code = ['import sys, numpy as np; from astropy.io import fits; ' ...
        'fits.HDUList([fits.PrimaryHDU(), fits.CompImageHDU(np.arange(16, dtype=np.int16).reshape(4, 4))]).writeto(sys.argv[1])'];
[status, text] = system(sprintf('/usr/bin/python3 -c "%s" "%s"', code, compressed));
check(status == 0, 'astropy could not write a compressed image: %s', text);
check_refused(@() colstore([compressed '[1]'], struct('A', 1)), compressed, ...
              sprintf('84 ''%s[1]'' selects an image, which a table does not replace.\n', compressed), 'a compressed image');
[~, ~, identifier] = capture_error(@() colstore([file '[2]'], struct('A', 1)));
check_equal(identifier, 'tembra:tableOnImage', 'the identifier of a table on an image');
[~, ~, identifier] = capture_error(@() colstore([file '[1]'], struct('A', [1; 2], 'B', 1)));
check_equal(identifier, 'tembra:columnRows', 'the identifier of unequal rows');
check(isempty(dir(fullfile(context.work, '.*tembra*'))), 'a refused write left a companion file');
end

function header_fields(context)
file = fullfile(context.work, 'h.fits');
t = struct('RA', [1; 2], 'N', int16([3; -1]), 'F', single([1; 2]));
h = struct('EXTNAME', 'CAT', 'TUNIT1', 'deg', 'TTYPE1', 'WRONG', 'TFORM2', '1E', 'TZERO2', 5, ...
           'TSCAL2', 2, 'TDIM1', '(1)', 'TNULL2', int32(-1), 'TNULL3', int32(0), 'TUNIT9', 'm', ...
           'CHECKSUM', 'whatever', 'DATASUM', '0');
colstore(file, t, h);
check_fitsverify(file);
k = astropy_keywords(file, 1);
check_equal(k.EXTNAME, 'CAT', 'EXTNAME');
check_equal(k.TUNIT1, 'deg', 'TUNIT1');
check_equal(k.TTYPE1, 'RA', 'TTYPE from the field');
check_equal(k.TFORM2, '1I', 'TFORM from the class');
check_equal(k.TNULL2, '-1', 'TNULL of an integer column');
check(~isfield(k, 'TZERO2') && ~isfield(k, 'TSCAL2') && ~isfield(k, 'TDIM1'), 'TZERO, TSCAL or TDIM of the header');
check(~isfield(k, 'TNULL3'), 'TNULL of a floating column');
check(~isfield(k, 'TUNIT9'), 'a column keyword past the last column');
check(~strcmp(k.CHECKSUM, 'whatever'), 'CHECKSUM copied');
[t2, nulls] = colload([file '[CAT]']);
check_equal(t2, t, 'the columns');
check_equal(nulls.N, [false; true], 'the nulls of TNULL');
check_checksums(file);
end

function as_cfitsio_writes(context)
% TEMBRA_CFITSIO_WRITES leaves every row to CFITSIO's fits_write_col.
t = rmfield(every_class(), {'V', 'VI', 'VS'});
t.MANY = reshape(1:3 * 40000, 3, 40000);
big = struct('X', (1:100000)', 'Y', int16(mod(1:100000, 3000))', 'F', rand(100000, 1) > 0.5);
writes = {@(f) colstore(f, t, struct('EXTNAME', 'T', 'CHECKSUM', '')), ''
          @(f) colstore(f, big), ''
          @(f) colstore([f '[+]'], big), 'pixstore(f, magic(8))'
          @(f) colstore([f '[1]'], t), 'colstore(f, big); pixstore([f ''[+]''], magic(8))'};
for k = 1:size(writes, 1)
    bytes = cell(1, 2);
    for cfitsio = 0:1
        f = fullfile(context.work, sprintf('w%d_%d.fits', k, cfitsio));
        if ~isempty(writes{k, 2})
            eval([writes{k, 2} ';']);
        end
        bytes{cfitsio + 1} = written_by(writes{k, 1}, f, cfitsio);
    end
    check(isequal(bytes{1}, bytes{2}), 'write %d: the bytes differ from CFITSIO''s writer''s', k);
    check_fitsverify(f);
end
end

function bytes = written_by(write, f, cfitsio)
% The bytes WRITE leaves in F, by CFITSIO's writer where CFITSIO is 1.
if cfitsio
    setenv('TEMBRA_CFITSIO_WRITES', '1');
    cleanup = onCleanup(@() unsetenv('TEMBRA_CFITSIO_WRITES')); %#ok<NASGU>
end
write(f);
bytes = file_bytes(f);
end
