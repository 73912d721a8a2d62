function cases = test_colinfo()
cases = {
    'colinfo refuses wrong argument counts and kinds before any file work', @argument_errors
    'colinfo describes every column: names, TFORM, classes of both modes, sizes, unit, TNULL, scaling', @descriptions
    'colinfo gives the classes and sizes colload returns', @as_colload
    'colinfo without a result prints one line per column', @printed_listing
    };
end

function argument_errors(context)
file = fullfile(context.fixtures, 'tables.fits');
check_failure(@() colinfo(), 'One input required.', '');
check_failure(@() colinfo(file, 1), 'One input required.', '');
check_failure(@() two_results(file), 'Too many output arguments.', '');
check_failure(@() colinfo(5), 'Input must be a string (filename).', '');
end

function two_results(name)
[a, b] = colinfo(name); %#ok<ASGLU>
end

function descriptions(context)
file = fullfile(context.fixtures, 'tables.fits');
info = colinfo(file);
check_equal(fieldnames(info), {'number'; 'name'; 'tform'; 'class'; 'raw'; 'repeat'; 'dimensions'; 'unit'; ...
                               'tnull'; 'tscal'; 'tzero'; 'variable'}, 'fields');
check_equal(size(info), [1 27], 'one element per column');
% number, name, TFORM, class, raw class, repeat, dimensions, unit, TNULL, TSCAL, TZERO, variable
expected = {
    1, 'FLAG', 'L', 'logical', 'logical', 1, 1, '', [], 1, 0, false
    2, 'BITS', '13X', 'logical', 'logical', 13, 13, '', [], 1, 0, false
    4, 'SBYTE', 'B', 'int8', 'uint8', 1, 1, '', [], 1, -128, false
    6, 'USHORT', 'I', 'uint16', 'int16', 1, 1, '', [], 1, 32768, false
    10, 'ULONG', 'K', 'uint64', 'int64', 1, 1, '', [], 1, 2^63, false
    11, 'SCALED', 'I', 'single', 'int16', 1, 1, '', int64(-32768), 0.01, 100, false
    13, 'FLOAT', 'E', 'single', 'single', 1, 1, 'Jy', [], 1, 0, false
    18, 'GRID', '12A', 'char', 'char', 12, [4 3], '', [], 1, 0, false
    19, 'MATRIX', '6E', 'single', 'single', 6, [3 2], '', [], 1, 0, false
    22, 'VARA', 'PA(9)', 'cell', 'cell', 1, [], '', [], 1, 0, true
    24, 'NOTHING', '0J', 'int32', 'int32', 0, 0, '', [], 1, 0, false
    };
fields = {'number', 'name', 'tform', 'class', 'raw', 'repeat', 'dimensions', 'unit', 'tnull', 'tscal', 'tzero', 'variable'};
for k = 1:rows(expected)
    column = info(expected{k, 1});
    for f = 1:numel(fields)
        check_equal(column.(fields{f}), expected{k, f}, sprintf('column %d %s', expected{k, 1}, fields{f}));
    end
end
ascii = colinfo([file '[ASCII]']);
check_equal({ascii.class}, {'int32', 'int64', 'double', 'double', 'double', 'char'}, 'ASCII classes');
check_equal(ascii(1).tnull, '*****', 'an ASCII TNULL');
check_equal(ascii(6).dimensions, 10, 'an ASCII string''s width');
end

function as_colload(context)
file = fullfile(context.fixtures, 'tables.fits');
for hdu = {'[ALLTYPES]', '[ASCII]', '[NAMES]'}
    name = [file hdu{1}];
    info = colinfo(name);
    for mode = {'physical', 'raw'}
        t = colload(name, mode{1});
        check_equal(fieldnames(t), {info.name}', [name ' names']);
        for k = 1:numel(info)
            value = t.(info(k).name);
            classes = {info(k).class, info(k).raw};
            check_equal(class(value), classes{strcmp(mode{1}, 'raw') + 1}, sprintf('%s %s %s', name, info(k).name, mode{1}));
            if ~info(k).variable
                check_equal(size(value)(2:end), [info(k).dimensions ones(1, 2 - numel(info(k).dimensions))](1:max(1, numel(info(k).dimensions))), ...
                            sprintf('%s %s size', name, info(k).name));
            end
        end
    end
end
end

function printed_listing(context)
file = fullfile(context.fixtures, 'tables.fits[ASCII]');
output = capture_output(@() colinfo(file));
lines = strsplit(strtrim(output), "\n");
check_equal(numel(lines), 7, 'a heading and a line per column');
check(~isempty(regexp(lines{2}, '^\s+1\s+COUNT\s+I5\s+int32\s+int32\s+1', 'once')), 'line ''%s''', lines{2});
check(~isempty(regexp(lines{7}, '^\s+6\s+NAME\s+A10\s+char\s+char\s+10', 'once')), 'line ''%s''', lines{7});
end
