function cases = test_identifiers()
cases = {
    'each class of failure is raised with its identifier, its message and its line unchanged', @failure_classes
    'argument errors of every function carry tembra:args', @argument_errors
    'the warning of a field that is not written carries tembra:field and the call goes on', @field_warning
    };
end

% One row per class of failure: the call (given the fixture folder and a
% working folder), the identifier, the message as built and the start of
% the numbered line ('' where none is printed).
function rows = failure_rows()
fixture = @(c, name) fullfile(c.fixtures, name);
copied = @(c, name) copy_fixture(c, name);
missing = @(c) fullfile(c.work, 'missing.fits');
rows = {
    'pixload', @(c) pixload(missing(c)), 'tembra:open', 'Unable to open FITS file.', '1  An error occurred: 104'
    'pixloadbox', @(c) pixloadbox(missing(c), 1, 1), 'tembra:open', 'Could not open file for reading.', '5  An error occurred: 104'
    'carddrop', @(c) carddrop(missing(c), 'A'), 'tembra:open', 'Could not open file for writing.', '16 An error occurred: 104'
    'pixload', @(c) pixload(fixture(c, 'huge_axis.fits')), 'tembra:image', 'Could not open file for reading.', '8  An error occurred: 213'
    'pixload', @(c) pixload(fixture(c, 'bitpix64.fits')), 'tembra:image', 'Cannot continue.', '52 Unsupported input BITPIX: 64'
    'pixload', @(c) pixload(fixture(c, 'naxis0.fits')), 'tembra:read', 'Could not close file.', '12 An error occurred: 320'
    'pixstore', @(c) pixstore([copied(c, 'extensions.fits') '[3]'], uint8(1)), 'tembra:resize', 'Could not resize FITS file image.', '14 An error occurred: 233'
    'pixstorebox', @(c) pixstorebox(copied(c, 'i16.fits'), NaN, [1 1]), 'tembra:write', 'Could not write the image to the FITS file.', '15 An error occurred: 412'
    'carddrop', @(c) carddrop(copied(c, 'u8.fits'), 'NOSUCH'), 'tembra:delete', 'Could not delete keyword.', '18 An error occurred: 202'
    'carddrop', @(c) carddrop(copied(c, 'u8.fits'), 'NAXIS'), 'tembra:forbidden', 'Could not delete keyword.', '19 It is forbidden'
    'cardstore', @(c) cardstore(fullfile(c.work, 'no-such-folder', 'a.fits'), struct('A', 1)), 'tembra:create', 'Could not create new FITS file.', '20 An error occurred: '
    'cardstore', @(c) cardstore(copied(c, 'u8.fits'), struct('A', {{1}})), 'tembra:field', 'Cannot continue.', '25 Unsupported data type'
    'cardstore', @(c) cardstore(copied(c, 'u8.fits'), struct('A', NaN)), 'tembra:key', 'Could not write key.', '27 An error occurred: 402'
    'pixstore', @(c) pixstore(fullfile(c.work, 'a.fits'), true(2)), 'tembra:data', 'Cannot continue.', '32 Unsupported data type'
    'pixstore', @(c) pixstore(fullfile(c.work, 'a.fits'), int8(1)), 'tembra:data', 'Cannot continue.', '51 Unsupported data type'
    'pixloadbox', @(c) pixloadbox(fixture(c, 'u8.fits'), [1 1 1], [1 1]), 'tembra:coordinate', 'Invalid coordinate.', '45 Too many values'
    'pixloadbox', @(c) pixloadbox(fixture(c, 'u8.fits'), 'a', 'b'), 'tembra:coordinate', 'Invalid coordinate.', ''
    'pixloadbox', @(c) pixloadbox(fixture(c, 'u8.fits'), [0 1], [1 1]), 'tembra:range', 'Starting coordinate out of range.', '36 Invalid component'
    'pixloadbox', @(c) pixloadbox(fixture(c, 'u8.fits'), [1 1], [4 1]), 'tembra:range', 'Ending coordinate out of range.', '37 Invalid component'
    'pixloadbox', @(c) pixloadbox(fixture(c, 'u8.fits'), [2 1], [1 1]), 'tembra:region', 'Invalid subset (hyper)region.', '38 Component'
    };
end

% CALL must raise MESSAGE, exactly as built after Octave's "NAME: ", with
% IDENTIFIER, having printed a line starting with LINE (nothing for '').
function check_raised(name, call, identifier, message, line)
raw = '';
raw_identifier = '';
output = evalc('try, call(); catch err, raw = err.message; raw_identifier = err.identifier; end');
check(strcmp(raw, [name ': ' message]), '%s: message ''%s'', expected ''%s''', name, raw, message);
check(strcmp(raw_identifier, identifier), '%s ''%s'': identifier ''%s'', expected ''%s''', ...
      name, message, raw_identifier, identifier);
if isempty(line)
    check(isempty(output), '%s ''%s'' printed ''%s''', name, message, output);
else
    check(strncmp(output, line, numel(line)), '%s ''%s'' printed ''%s'', expected ''%s...''', ...
          name, message, output, line);
end
end

function failure_classes(context)
rows = failure_rows();
for k = 1:size(rows, 1)
    call = rows{k, 2};
    check_raised(rows{k, 1}, @() call(context), rows{k, 3}, rows{k, 4}, rows{k, 5});
end
end

function argument_errors(context)
file = fullfile(context.fixtures, 'u8.fits');
rows = {
    'cardload', @() cardload(), 'One input required.'
    'cardload', @() cardload(5), 'Input must be a string (filename).'
    'cardload', @() cardload(['ab'; 'cd']), 'Input must be a row vector string (filename).'
    'cardstore', @() cardstore(file), 'Exactly two inputs required.'
    'cardstore', @() cardstore(file, 5), 'The header must be a 1x1 struct array.'
    'carddrop', @() carddrop(file, 5), 'Inputs must be strings (filename, keyword).'
    'carddrop', @() carddrop(file, ['AB'; 'CD']), 'Inputs must be a row vector strings (filename, keyword).'
    'pixload', @() pixload(file, file, file), 'One input required.'
    'pixload', @() pixload(file, file), 'Unknown mode: the mode must be ''physical'' or ''raw''.'
    'pixloadbox', @() pixloadbox(file, 1), 'Three inputs required.'
    'pixstore', @() pixstore(file), 'At least two inputs required.'
    'pixstorebox', @() pixstorebox(file, 1), 'At least three inputs required.'
    };
for k = 1:size(rows, 1)
    check_raised(rows{k, 1}, rows{k, 2}, 'tembra:args', rows{k, 3}, '');
end
check_raised('pixload', @() too_many_outputs(file), 'tembra:args', 'Too many output arguments.', '');
end

function too_many_outputs(file)
[a, b] = pixload(file); %#ok<ASGLU>
end

function field_warning(context)
file = copy_fixture(context, 'u8.fits');
lastwarn('', '');
output = evalc('cardstore(file, struct(''WIDE'', [1 2], ''KEPT'', 3));');
[message, identifier] = lastwarn();
check(strcmp(identifier, 'tembra:field'), 'warning identifier ''%s''', identifier);
check(strcmp(message, 'cardstore: A header field will not be written.'), 'warning ''%s''', message);
check(strncmp(output, '26 There exists a non-singleton dimension', 41), 'printed ''%s''', output);
check_equal(cardload(file).KEPT, 3, 'the field after the skipped one');
end
