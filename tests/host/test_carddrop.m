function cases = test_carddrop()
cases = {
    'carddrop refuses wrong argument counts and kinds before any file work', @argument_errors
    'carddrop removes a keyword, and refuses a result before it deletes anything', @deletes
    'carddrop reports a keyword the header lacks at site 18 and leaves the file', @missing_keyword
    'carddrop refuses structural keywords in any case at site 19', @forbidden_keywords
    'carddrop takes a keyword as the name it spells and refuses wildcards at site 18', @other_spellings
    'carddrop deletes HIERARCH keywords and long strings whole', @hierarch_and_long_strings
    'carddrop deletes from the HDU the name selects', @selected_hdu
    'carddrop reports a missing file at site 16, even for a forbidden keyword', @missing_file
    };
end

function argument_errors(context)
file = copy_fixture(context, 'u8.fits');
before = file_bytes(file);
check_failure(@() carddrop(file), 'Two inputs required.', '');
check_failure(@() carddrop(file, 'KEY', 1), 'Two inputs required.', '');
check_failure(@() two_results(file), 'Too many output arguments.', '');
check_failure(@() one_result(file), 'Too many output arguments.', '');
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

function one_result(file)
a = carddrop(file, 'KEY'); %#ok<NASGU>
end

function deletes(context)
file = fullfile(context.work, 'keys.fits');
cardstore(file, struct('GAIN', 2, 'OBJECT', 'M1', 'KEEP', 1));
carddrop(file, 'GAIN');
% A result asked for is refused, and the keyword stays.
try
    x = carddrop(file, 'OBJECT'); %#ok<NASGU>
catch
end
[~, kind] = astro_card(file, 'GAIN');
check(isempty(kind), 'GAIN still in the file');
h = cardload(file);
check(~isfield(h, 'GAIN') && isfield(h, 'OBJECT') && isfield(h, 'KEEP'), 'wrong keywords deleted');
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

function other_spellings(context)
file = copy_fixture(context, 'real_cards.fits');
before = file_bytes(file);
for keyword = {'BITPIX ', ' NAXIS', 'HIERARCH BITPIX', 'CONTINUE', 'HIERARCH', ' hierarch '}
    check_failure(@() carddrop(file, keyword{1}), 'Could not delete keyword.', ...
                  sprintf('19 It is forbidden to delete the keyword ''%s''\n', keyword{1}));
end
for keyword = {'NAXI?', '*', 'naxi*', '#', 'DATA*', ['A' char(200)]}
    check_failure(@() carddrop(file, keyword{1}), 'Could not delete keyword.', sprintf('18 An error occurred: %d\n', 207));
end
check(isequal(file_bytes(file), before), 'a refused deletion changed the file');
carddrop(file, ' OFFSET ');
check(~isfield(cardload(file), 'OFFSET'), 'OFFSET with outer blanks not deleted');
end

function hierarch_and_long_strings(context)
file = copy_fixture(context, 'real_cards.fits');
carddrop(file, 'ESO DET CHIP NAME');
carddrop(file, 'HIERARCH ESO INS FILT1 ID');
carddrop(file, 'LONGSTR');
cards = astro('header', file);
names = cellfun(@(c) c{1}, cards, 'UniformOutput', false);
for gone = {'ESO DET CHIP NAME', 'ESO INS FILT1 ID', 'LONGSTR'}
    check(~any(strcmp(names, gone{1})), '%s still there', gone{1});
end
check(any(strcmp(names, 'ESO DET CHIP TEMP')) && any(strcmp(names, 'AFTER')), 'other keywords deleted');
check(~any(strcmp(names, 'CONTINUE')), 'the CONTINUE cards of LONGSTR were left behind');
end

function selected_hdu(context)
file = copy_fixture(context, 'extensions.fits');
carddrop([file '[1]'], 'ORIGIN');
check(isempty(astro_card(astro('header', file, '1'), 'ORIGIN')), 'ORIGIN still in extension 1');
check(strcmp(astro_card(file, 'ORIGIN'), 'primary'), 'ORIGIN deleted from the primary header');
[message, output] = capture_error(@() carddrop([file '[1]'], 'EXTEND'));
check(strcmp(message, 'Could not delete keyword.') && strncmp(output, '18 An error occurred: ', 22), ...
      'EXTEND deleted from extension 1: %s', output);
check(astro_card(file, 'EXTEND'), 'EXTEND deleted from the primary header');
check_fitsverify(file);
end
