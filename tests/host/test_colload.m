function cases = test_colload()
cases = {
    'colload refuses wrong argument counts and kinds before any file work', @argument_errors
    'colload reads every column of binary, ASCII and empty tables as astropy does, in the classes and with the null masks of the physical mode', @as_astropy
    'colload in the raw mode gives the stored values, unscaled, with the same null masks', @raw_mode
    'colload gives from the file''s bytes what CFITSIO''s own reader gives through a filtered name, in both modes', @as_cfitsio
    'colload picks columns by name (exact, then without case when unique), by number and by cell, and rows in the order given', @selections
    'colload names columns without TTYPE and repeated names COLn, and keeps names that are no identifiers', @column_names
    'colload refuses unknown columns and rows outside the table with numbered lines, identifiers and the names the table holds', @refusals
    'colload of a plain name reads the first table; an image is refused with the hint tembra:notTable', @which_table
    'colload refuses hostile tables with a numbered line and an identifier, allocating nothing for them', @hostile_tables
    'colload reads the tables of real files that nobody here wrote as astropy does', @real_tables
    };
end

function file = tables_file(context)
file = fullfile(context.fixtures, 'tables.fits');
end

function argument_errors(context)
file = tables_file(context);
check_failure(@() colload(), 'One to three inputs required.', '');
check_failure(@() colload(file, 1, 1, 'raw', 5), 'One to three inputs required.', '');
check_failure(@() three_results(file), 'Too many output arguments.', '');
check_failure(@() colload(5), 'Input must be a string (filename).', '');
check_failure(@() colload(file, struct()), 'Columns must be a name, a cell array of names or a vector of column numbers.', '');
check_failure(@() colload(file, {'FLAG', 5}), 'Columns must be a name, a cell array of names or a vector of column numbers.', '');
check_failure(@() colload(file, 1, {1}), 'Rows must be a vector of row numbers.', '');
check_failure(@() colload(file, 1, 'rows'), 'Unknown mode: the mode must be ''physical'' or ''raw''.', '');
check_failure(@() colload(file, 1, 1, 2), 'Unknown mode: the mode must be ''physical'' or ''raw''.', '');
end

function three_results(file)
[a, b, c] = colload(file); %#ok<ASGLU>
end

function expected = decoded(column)
% The values a record of astro_table.py holds.
if strcmp(column.kind, 'cell')
    cells = column.cells;
    if isstruct(cells)
        cells = num2cell(cells);
    end
    expected = cell(numel(cells), 1);
    for k = 1:numel(cells)
        expected{k} = decoded(cells{k});
    end
    expected = reshape(expected, column.shape(:)');
    return;
end
shape = column.shape(:)';
bytes = uint8(sscanf(column.hex, '%2x'));
switch column.kind
    case 'char'
        expected = char(reshape(bytes, shape));
    case 'logical'
        expected = logical(reshape(bytes, shape));
    case 'complex'
        parts = typecast(bytes, host_class(column.dtype));
        n = prod(shape);
        expected = complex(reshape(parts(1:n), shape), reshape(parts(n + 1:end), shape));
    otherwise
        expected = reshape(typecast(bytes, host_class(column.dtype)), shape);
end
end

function mask = decoded_mask(column)
mask = logical(reshape(uint8(sscanf(column.mask, '%2x')), column.shape(:)'));
end

function name = host_class(dtype)
names = {'float32', 'single'; 'float64', 'double'; 'complex64', 'single'; 'complex128', 'double'};
k = find(strcmp(names(:, 1), dtype));
if isempty(k)
    name = dtype;
else
    name = names{k, 2};
end
end

function check_as_astropy(name, columns)
% Every column of the table NAME against astropy's, values and null masks.
[t, nulls] = colload(name);
check_equal(fieldnames(t), cellfun(@(c) c.name, columns, 'UniformOutput', false), [name ' fields']);
for k = 1:numel(columns)
    column = columns{k};
    what = sprintf('%s column %s', name, column.name);
    check_equal(t.(column.name), decoded(column), what);
    check_same_bits(t.(column.name), decoded(column), what);
    if isfield(column, 'mask') && ischar(column.mask)
        check(isfield(nulls, column.name), '%s: no null mask', what);
        check_equal(nulls.(column.name), decoded_mask(column), [what ' nulls']);
    else
        check(~isfield(nulls, column.name), '%s: a null mask for a column without nulls', what);
    end
end
end

function check_same_bits(actual, expected, what)
% Floating values bit for bit: -0 and the NaNs as the file holds them.
if isfloat(actual) && ~isempty(actual)
    check(isequal(typecast(real(actual(:)), 'uint8'), typecast(real(expected(:)), 'uint8')) && ...
          isequal(typecast(imag(actual(:)), 'uint8'), typecast(imag(expected(:)), 'uint8')), ...
          '%s: the bits of the values differ', what);
end
end

function as_astropy(context)
file = tables_file(context);
for hdu = {'ALLTYPES', 'ASCII', 'EMPTY'}
    check_as_astropy(sprintf('%s[%s]', file, hdu{1}), astropy_columns(file, hdu{1}));
end
end

function as_cfitsio(context)
% A row filter makes CFITSIO read the table into memory, from which
% colload reads every column through CFITSIO's fits_read_col; the plain
% name reads the columns it can from the file's bytes.
file = tables_file(context);
for mode = {'physical', 'raw'}
    [plain, plain_nulls] = colload([file '[ALLTYPES]'], mode{1});
    [filtered, filtered_nulls] = colload([file '[ALLTYPES][#row > 0]'], mode{1});
    check_equal(filtered, plain, ['the columns in the mode ' mode{1}]);
    check_equal(filtered_nulls, plain_nulls, ['the null masks in the mode ' mode{1}]);
    rows = [4 2 3];
    check_equal(colload([file '[ALLTYPES][#row > 0]'], [], rows, mode{1}), colload([file '[ALLTYPES]'], [], rows, mode{1}), ...
                ['rows in the mode ' mode{1}]);
end
end

function raw_mode(context)
file = tables_file(context);
[t, nulls] = colload([file '[ALLTYPES]'], 'raw');
check_equal(t.SBYTE, uint8([0; 255; 128; 127]), 'raw SBYTE');
check_equal(t.USHORT, int16([-32768; 32767; 0; -32767]), 'raw USHORT');
check_equal(t.UINT, int32([-2147483648; 2147483647; 0; 1]), 'raw UINT');
check_equal(t.ULONG, int64([-9223372036854775807 - 1; 9223372036854775807; 0; 1]), 'raw ULONG');
check_equal(t.SCALED, int16([-32768; 0; 1; 12345]), 'raw SCALED');
check_equal(nulls.SCALED, [true; false; false; false], 'raw SCALED nulls');
check_equal(t.NULLINT, int32([-1; 5; -1; 7]), 'raw NULLINT');
check_equal(t.VARI, {int16([-32768 32767]); zeros(1, 0, 'int16'); int16(0); zeros(1, 0, 'int16')}, 'raw VARI');
check_equal(signbit(t.FLOAT(3)), true, 'raw FLOAT keeps -0');
[p, physical_nulls] = colload([file '[ALLTYPES]']);
check_equal(nulls, physical_nulls, 'the masks of both modes');
check_equal(p.FLAG, t.FLAG, 'a logical column in both modes');
check_equal(colload([file '[ALLTYPES]'], 'PHYSICAL'), p, 'the physical mode named, in any case');
end

function selections(context)
name = [tables_file(context) '[ALLTYPES]'];
all = colload(name);
t = colload(name, {'mag', 'FLAG', 'Mag'});
check_equal(fieldnames(t), {'Mag'; 'FLAG'}, 'names, each once, in the order asked for');
check_equal(t.Mag, all.Mag, 'a name without regard to case');
t = colload(name, [27 3]);
check_equal(fieldnames(t), {'raw'; 'UBYTE'}, 'numbers');
check_equal(fieldnames(colload(name, {'raw'})), {'raw'}, 'a column named raw in a cell');
check_equal(colload(name, []), all, '[] reads every column');
check_equal(fieldnames(colload(name, {})), cell(0, 1), '{} reads none');
rows = [4 1 2 3 3];
t = colload(name, {'INT', 'TEXT', 'VARJ', 'MATRIX', 'NOTHING'}, rows);
check_equal(t.INT, all.INT(rows), 'rows in the order given');
check_equal(t.TEXT, all.TEXT(rows, :), 'text rows');
check_equal(t.VARJ, all.VARJ(rows), 'variable-length rows');
check_equal(t.MATRIX, all.MATRIX(rows, :, :), 'TDIM rows');
check_equal(t.NOTHING, zeros(5, 0, 'int32'), 'a zero-width column');
t = colload(name, 'INT', 2:3);
check_equal(t.INT, all.INT(2:3), 'a range');
t = colload(name, 'INT', zeros(1, 0));
check_equal(t.INT, zeros(0, 1, 'int32'), 'no rows');
end

function column_names(context)
t = colload([tables_file(context) '[NAMES]']);
check_equal(fieldnames(t), {'COL1'; 'FLUX'; 'COL3'; 'flux'}, 'field names');
check_equal(t.COL3, single([5; 6]), 'the second column of a repeated name');
[message, output] = capture_error(@() colload([tables_file(context) '[NAMES]'], 'Flux'));
check_equal(message, 'Unknown column.', 'a name of two columns without regard to case');
check(strncmp(output, sprintf('75 The table has no column ''Flux''.\n'), 34), 'printed ''%s''', output);
check_equal(colload([tables_file(context) '[NAMES]'], 'flux'), struct('flux', int32([3; 4])), 'the exact name first');
t = colload([tables_file(context) '[ALLTYPES]'], 'DATE-OBS', 1);
check_equal(t.('DATE-OBS'), int32(20010203), 'a name that is no identifier');
end

function refusals(context)
name = [tables_file(context) '[NAMES]'];
check_hinted_failure(@() colload(name, 'NOPE'), 'Unknown column.', sprintf('75 The table has no column ''NOPE''.\n'), ...
                     'colload', sprintf('The table of ''%s'' has the columns ''COL1'', ''FLUX'', ''COL3'', ''flux''.', name));
check_identifier(@() colload(name, 'NOPE'), 'tembra:column');
cases = {
    5, 1, '76 Invalid column number at index 1: the table has 4 columns.'
    [1 0], 1, '76 Invalid column number at index 2: the table has 4 columns.'
    1.5, 1, '76 Invalid column number at index 1: the table has 4 columns.'
    1, [1 3], '77 Invalid row number at index 2: the table has 2 rows.'
    1, NaN, '77 Invalid row number at index 1: the table has 2 rows.'
    1, -1, '77 Invalid row number at index 1: the table has 2 rows.'
    };
for k = 1:rows(cases)
    [columns, rows_asked, line] = cases{k, :};
    message = 'Invalid row.';
    if line(2) == '6'
        message = 'Invalid column.';
    end
    check_failure(@() colload(name, columns, rows_asked), message, sprintf('%s\n', line));
end
check_identifier(@() colload(name, 1, 9), 'tembra:row');
end

function check_identifier(call, identifier)
try
    evalc('call()');
    check(false, 'no error, expected %s', identifier);
catch err
    check(strcmp(err.identifier, identifier), 'identifier %s, expected %s', err.identifier, identifier);
end
end

function which_table(context)
file = tables_file(context);
check_equal(colload(file), colload([file '[1]']), 'a plain name reads the first table');
check_hinted_failure(@() colload([file '[0]']), 'Could not open the table.', sprintf('70 An error occurred: 235\n'), ...
                     'colload', sprintf('''%s[0]'' selects an image, not a table: hduinfo lists the HDUs of the file and their types.', file));
image = fullfile(context.fixtures, 'u8.fits');
check_hinted_failure(@() colload(image), 'Could not open the table.', sprintf('70 An error occurred: 235\n'), ...
                     'colload', sprintf('''%s'' selects an image, not a table: hduinfo lists the HDUs of the file and their types.', image));
check_identifier(@() colload(image), 'tembra:open');
missing = fullfile(context.work, 'missing.fits');
check_hinted_failure(@() colload(missing), 'Could not open the table.', sprintf('70 An error occurred: 104\n'), ...
                     'colload', sprintf('''%s'' does not exist: the folder ''%s'' holds no file of that name.', missing, context.work));
end

function hostile_tables(context)
cases = {
    'table_heap_outside.fits', '74 The array of row 2 of column 1 lies outside the heap.', 'tembra:damagedTable'
    'table_heap_negative.fits', '74 The array of row 2 of column 1 lies outside the heap.', 'tembra:damagedTable'
    'table_naxis1.fits', '70 An error occurred: 241', 'tembra:open'
    'table_cut_heap.fits', '73 The rows or the heap of the table end past the end of the file.', 'tembra:damagedTable'
    'table_tdim.fits', '71 An error occurred: 263', 'tembra:table'
    'table_rows.fits', '73 The rows or the heap of the table end past the end of the file.', 'tembra:damagedTable'
    'table_past_end.fits', '73 The rows or the heap of the table end past the end of the file.', 'tembra:damagedTable'
    'table_long_ttype.fits', '70 An error occurred: 212', 'tembra:open'
    };
for k = 1:rows(cases)
    [file, line, identifier] = cases{k, :};
    name = fullfile(context.fixtures, file);
    output = evalc('identifier_seen = caught_identifier(@() colload(name));');
    check(strcmp(identifier_seen, identifier), '%s: identifier %s, expected %s', file, identifier_seen, identifier);
    check(strncmp(output, line, numel(line)), '%s: printed ''%s'', expected ''%s''', file, output, line);
    if ~strcmp(identifier, 'tembra:damagedTable') || ~strncmp(line, '74', 2)
        output = evalc('identifier_seen = caught_identifier(@() colinfo(name));');
        check(strcmp(identifier_seen, identifier), '%s: colinfo identifier %s', file, identifier_seen);
    end
end
end

function identifier = caught_identifier(call)
identifier = '';
try
    call();
catch err
    identifier = err.identifier;
end
end

function real_tables(context)
tables = corpus_tables(context);
for k = 1:size(tables, 1)
    [file, index] = tables{k, :};
    check_as_astropy(sprintf('%s[%d]', file, index), astropy_columns(file, sprintf('%d', index)));
end
end
