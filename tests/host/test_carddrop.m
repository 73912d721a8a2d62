function cases = test_carddrop()
cases = {
    'carddrop refuses wrong argument counts and kinds before any file work', @argument_errors
    'carddrop removes a keyword, also when one result is asked for', @deletes
    'carddrop reports a keyword the header lacks at site 18 and leaves the file', @missing_keyword
    'carddrop refuses structural keywords in any case at site 19', @forbidden_keywords
    'carddrop reports a missing file at site 16, even for a forbidden keyword', @missing_file
    };
end

function argument_errors(context)
file = copy_fixture(context, 'u8.fits');
before = file_bytes(file);
check_failure(@() carddrop(file), 'Two inputs required.', '');
check_failure(@() carddrop(file, 'KEY', 1), 'Two inputs required.', '');
check_failure(@() two_results(file), 'Too many output arguments.', '');
check_failure(@() carddrop(5, 'KEY'), 'Inputs must be strings (filename, keyword).', '');
check_failure(@() carddrop(file, 5), 'Inputs must be strings (filename, keyword).', '');
check_failure(@() carddrop(file, ['AB'; 'CD']), 'Inputs must be a row vector strings (filename, keyword).', '');
check_failure(@() carddrop(file, ''), 'Inputs must be a row vector strings (filename, keyword).', '');
check_failure(@() carddrop(file, ['NAXIS' char(0)]), 'Inputs must be a row vector strings (filename, keyword).', '');
check(isequal(file_bytes(file), before), 'a refused call changed the file');
end

function two_results(file)
[a, b] = carddrop(file, 'KEY'); %#ok<ASGLU>
end

function deletes(context)
file = fullfile(context.work, 'keys.fits');
cardstore(file, struct('GAIN', 2, 'OBJECT', 'M1', 'KEEP', 1));
carddrop(file, 'GAIN');
% The slot stays unfilled, so the host itself complains about the assignment.
try
    x = carddrop(file, 'OBJECT'); %#ok<NASGU>
catch
end
[~, kind] = astro_card(file, 'GAIN');
check(isempty(kind), 'GAIN still in the file');
h = cardload(file);
check(~isfield(h, 'GAIN') && ~isfield(h, 'OBJECT') && isfield(h, 'KEEP'), 'wrong keywords deleted');
check_fitsverify(file);
end

function missing_keyword(context)
file = copy_fixture(context, 'u8.fits');
before = file_bytes(file);
for keyword = {'NOSUCH', 'END', char(zeros(1, 0))}
    [message, output] = capture_error(@() carddrop(file, keyword{1}));
    check(strcmp(message, 'Could not delete keyword.'), 'message %s', message);
    check(~isempty(regexp(output, '^18 An error occurred: [1-9]\d*\n$', 'once')), 'printed %s', output);
end
check(isequal(file_bytes(file), before), 'file changed');
end

function forbidden_keywords(context)
file = copy_fixture(context, 'u8.fits');
before = file_bytes(file);
for keyword = {'NAXIS', 'NAXIS2', 'NAXISFOO', 'SIMPLE', 'BITPIX', '_nil_', 'simple', 'naxis1', 'Bitpix'}
    check_failure(@() carddrop(file, keyword{1}), 'Could not delete keyword.', ...
                  sprintf('19 It is forbidden to delete the keyword ''%s''\n', keyword{1}));
end
check(isequal(file_bytes(file), before), 'file changed');
check_fitsverify(file);
end

function missing_file(context)
file = fullfile(context.work, 'missing.fits');
for keyword = {'KEY', 'NAXIS'}
    [message, output] = capture_error(@() carddrop(file, keyword{1}));
    check(strcmp(message, 'Could not open file for writing.') && strncmp(output, '16 An error occurred: ', 22), ...
          '%s / %s', message, output);
end
check(~exist(file, 'file'), 'carddrop created a file');
end
