function cases = test_rowstore()
cases = {
    'rowstore refuses wrong argument counts and kinds before any file work', @argument_errors
    'rowstore writes rows over existing ones and appends, by name and case, with astropy''s values, fitsverify clean and the checksums anew', @rows_written
    'rowstore converts through TSCAL and TZERO, and in the raw mode stores the values given', @conversions
    'rowstore writes in place under the journal where no heap moves, and through a copy where a heap grows or HDUs follow', @where_rows_go
    'rowstore of f.fits[+] writes into the table of the file''s last HDU, after its last row without a first row', @last_table
    'rowstore refuses unequal rows, unknown columns, fields of another kind, values that do not fit and rows outside the table, leaving the file as it was', @refusals
    };
end

function file = log_table(context)
% A table of three columns, two rows, with checksums.
file = fullfile(context.work, 'log.fits');
t = struct('NIGHT', int32([1; 2]), 'SEEING', [0.8; 1.1], 'NAME', ['ab'; 'cd']);
colstore(file, t, struct('EXTNAME', 'LOG', 'CHECKSUM', 'x'));
end

function argument_errors(context)
file = log_table(context);
t = struct('NIGHT', int32(1));
check_failure(@() rowstore(file, t), 'Three inputs required.', '');
check_failure(@() rowstore(file, t, 1, 'raw', 5), 'Three inputs required.', '');
check_failure(@() rowstore(5, t, 1), 'Input must be a string (filename).', '');
check_failure(@() rowstore(file, {1}, 1), 'The table must be a 1x1 struct of columns.', '');
check_failure(@() rowstore(file, t, 1, 'rare'), 'Unknown mode: the mode must be ''physical'' or ''raw''.', '');
end

function rows_written(context)
file = log_table(context);
rowstore([file '[LOG]'], struct('NIGHT', int32(3), 'SEEING', 0.9, 'NAME', 'x'), 3);
rowstore([file '[1]'], struct('seeing', 1.2), 1);
rowstore(file, struct('NIGHT', [7; 8]), 3);
expected = struct('NIGHT', int32([1; 2; 7; 8]), 'SEEING', [1.2; 1.1; 0.9; 0], 'NAME', ['ab'; 'cd'; 'x '; '  ']);
t = colload([file '[1]']);
check_equal(t.NIGHT, expected.NIGHT, 'NIGHT');
check_equal(t.SEEING(1:3), expected.SEEING(1:3), 'SEEING');
check_equal(t.NAME(1:3, :), expected.NAME(1:3, :), 'NAME');
check_fitsverify(file);
check_checksums(file);
columns = astropy_columns(file, '1');
check_equal(columns{1}.hex, sprintf('%02x', typecast(expected.NIGHT, 'uint8')), 'astropy''s NIGHT');
check_equal(columns{2}.hex(1:48), sprintf('%02x', typecast(expected.SEEING(1:3), 'uint8')), 'astropy''s SEEING');
end

function conversions(context)
file = fullfile(context.work, 'scaled.fits');
colstore(file, struct('U', uint16([1; 2]), 'I8', int8([0; 0]), 'D', [0; 0]));
rowstore([file '[1]'], struct('U', [65535; 0], 'I8', [-128; 127], 'D', single([1.5; -2])), 1);
check_equal(colload([file '[1]']), struct('U', uint16([65535; 0]), 'I8', int8([-128; 127]), 'D', [1.5; -2]), ...
            'the physical values');
rowstore([file '[1]'], struct('U', int16([-32768; 32767]), 'I8', uint8([0; 255])), 1, 'raw');
check_equal(colload([file '[1]'], 'raw'), struct('U', int16([-32768; 32767]), 'I8', uint8([0; 255]), 'D', [1.5; -2]), ...
            'the stored values');
check_equal(colload([file '[1]']), struct('U', uint16([0; 65535]), 'I8', int8([-128; 127]), 'D', [1.5; -2]), ...
            'the physical values of the stored ones');
check_fitsverify(file);
end

function id = inode(file)
[status, text] = system(sprintf('stat -c %%i "%s"', file));
check(status == 0, 'stat failed: %s', text);
id = strtrim(text);
end

function where_rows_go(context)
file = log_table(context);
before = inode(file);
rowstore([file '[1]'], struct('NIGHT', int32(5)), 2);
rowstore([file '[1]'], struct('NIGHT', int32([3; 4])), 3);
check_equal(inode(file), before, 'rows in place and appended to the last HDU: the file was replaced');
check_equal(colload([file '[1]'], 'NIGHT'), struct('NIGHT', int32([1; 5; 3; 4])), 'NIGHT in place');
% HDUs after the table: the rows appended go through a copy.
colstore([file '[+]'], struct('V', {{[1 2]; 3}}));
second = colload([file '[2]']);
rowstore([file '[1]'], struct('NIGHT', int32(6)), 5);
check(~strcmp(inode(file), before), 'rows appended before another HDU went in place');
check_equal(colload([file '[1]'], 'NIGHT'), struct('NIGHT', int32([1; 5; 3; 4; 6])), 'NIGHT appended');
check_equal(colload([file '[2]']), second, 'the HDU after the table');
% A heap that grows.
rowstore([file '[2]'], struct('V', {{[5 6 7]; zeros(1, 0)}}), 2);
check_equal(colload([file '[2]']), struct('V', {{[1 2]; [5 6 7]; zeros(1, 0)}}), 'the cells written');
check_fitsverify(file);
check_checksums(file);
check(isempty(dir(fullfile(context.work, '.*tembra*'))), 'a write left a companion file');
end

function check_refused(call, file, message, line, what)
before = file_bytes(file);
check_failure(call, message, line);
check_equal(file_bytes(file), before, [what ': the file changed']);
end

function refusals(context)
file = [log_table(context) '[1]'];
disk = strrep(file, '[1]', '');
check_refused(@() rowstore(file, struct('NIGHT', int32([1; 2]), 'SEEING', 1), 1), disk, 'Could not write the table.', ...
              sprintf('81 The field ''SEEING'' has another number of rows than the first field.\n'), 'unequal rows');
check_refused(@() rowstore(file, struct('FLUX', 1), 1), disk, 'Unknown column.', ...
              sprintf('88 The table has no column ''FLUX'' to write.\n'), 'an unknown column');
shape = '89 The field ''%s'' does not hold rows of its column''s class and size.\n';
fields = {'NIGHT', [1 2]; 'NAME', 'abc'; 'NAME', 5; 'SEEING', 'x'; 'SEEING', {{1}}; 'NIGHT', complex(1, 1)};
for n = 1:size(fields, 1)
    check_refused(@() rowstore(file, struct(fields{n, 1}, fields{n, 2}), 1), disk, 'Could not write the rows.', ...
                  sprintf(shape, fields{n, 1}), sprintf('%s of class %s', fields{n, 1}, class(fields{n, 2})));
end
value = '90 A value of the field ''%s'' does not fit its column.\n';
check_refused(@() rowstore(file, struct('NIGHT', 2^40), 1), disk, 'Could not write the rows.', ...
              sprintf(value, 'NIGHT'), 'a value beyond int32');
check_refused(@() rowstore(file, struct('NIGHT', NaN), 2), disk, 'Could not write the rows.', ...
              sprintf(value, 'NIGHT'), 'NaN for an integer column');
check_refused(@() rowstore(file, struct('SEEING', 1, 'NIGHT', [2^40]), 3), disk, 'Could not write the rows.', ...
              sprintf(value, 'NIGHT'), 'an append with a value beyond int32');
for first = {0, 4, 1.5, [1 2], 'a'}
    check_refused(@() rowstore(file, struct('NIGHT', int32(1)), first{1}), disk, 'Invalid row.', ...
                  sprintf('91 Invalid first row: it must be a whole number from 1 to 3, one past the last of the table''s 2 rows.\n'), ...
                  'a first row');
end
check(isempty(dir(fullfile(context.work, '.*tembra*'))), 'a refused write left a companion file');
end

function last_table(context)
file = log_table(context);
rowstore([file '[+]'], struct('NIGHT', int32(3)), []);
check_equal(colload([file '[1]'], 'NIGHT'), struct('NIGHT', int32([1; 2; 3])), 'rows after the last');
colstore([file '[+]'], struct('B', int16([1; 2])));
rowstore([file '[+]'], struct('B', int16([3; 4])), []);
rowstore([file '[+]'], struct('B', int16(9)), 1);
check_equal(colload([file '[2]']), struct('B', int16([9; 2; 3; 4])), 'the last table');
check_equal(colload([file '[1]'], 'NIGHT'), struct('NIGHT', int32([1; 2; 3])), 'the table before it');
check_fitsverify(file);
check_checksums(file);
pixstore([file '[+]'], uint8(1));
before = file_bytes(file);
check_failure(@() rowstore([file '[+]'], struct('B', int16(1)), []), 'Could not open file for writing.', ...
              sprintf('23 An error occurred: 227\n'));
check_equal(file_bytes(file), before, 'an image last: the file changed');
end
