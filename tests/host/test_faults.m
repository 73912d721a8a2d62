function cases = test_faults()
cases = {
    'every function refuses a file that is not FITS with a numbered error and changes nothing', @not_fits
    'every function survives a file whose header is cut short', @truncated_header
    'every function survives a file whose data are cut short', @truncated_data
    'every function refuses a directory name with a numbered error', @directory_name
    'every function refuses a path in a missing directory and creates nothing', @missing_directory
    'every writer leaves a read-only file as it was, with the error of its open', @read_only
    'calls see a file deleted or replaced between them', @deleted_or_replaced
    'a header of thousands of cards and long CONTINUE strings is read whole', @many_cards
    'cards holding every byte value are read without harm', @every_byte
    };
end

% Runs CALL on FILE. A failure must print a numbered line and leave the file
% as it was (or still missing); either way the host must go on working.
function failed = survives(context, name, call, file)
existed = exist(file, 'file') == 2;
if existed
    before = file_bytes(file);
end
failed = false;
output = '';
try
    output = evalc('call(file);');
catch err
    failed = true;
    [~, output] = capture_error(@() call(file));
    check(~isempty(regexp(output, '^\d+ +(An error occurred: -?\d+|Unsupported)', 'once')), ...
          '%s: no numbered line before ''%s'' (printed ''%s'')', name, err.message, output);
    if existed
        check(isequal(file_bytes(file), before), '%s failed and changed the file', name);
    else
        check(exist(file, 'file') ~= 2, '%s failed and created the file', name);
    end
end
check_equal(pixload(fullfile(context.fixtures, 'u8.fits')), uint8([1 2; 3 4; 250 255]), ...
            sprintf('a good call after %s (printed ''%s'')', name, output));
end

function each_function_on_copy(context, fixture, must_fail)
calls = every_function();
for k = 1:size(calls, 1)
    file = copy_fixture(context, fixture);
    failed = survives(context, calls{k, 1}, calls{k, 2}, file);
    check(failed || ~must_fail, '%s accepted %s', calls{k, 1}, fixture);
    delete(file);
end
end

function not_fits(context)
each_function_on_copy(context, 'not_fits.txt', true);
end

function truncated_header(context)
each_function_on_copy(context, 'truncated_header.fits', true);
end

function truncated_data(context)
% Readers of the missing pixels refuse them before asking for memory;
% cardload reads the header whole.
each_function_on_copy(context, 'truncated_data.fits', false);
check_failure(@() pixload(fullfile(context.fixtures, 'truncated_data.fits')), ...
              'Could not close file.', sprintf('12 An error occurred: %d\n', 107));
end

function directory_name(context)
calls = every_function();
for k = 1:size(calls, 1)
    check(survives(context, calls{k, 1}, calls{k, 2}, context.work), '%s accepted a directory', calls{k, 1});
end
end

function missing_directory(context)
file = fullfile(context.work, 'no-such-directory', 'a.fits');
calls = every_function();
for k = 1:size(calls, 1)
    check(survives(context, calls{k, 1}, calls{k, 2}, file), '%s accepted a missing directory', calls{k, 1});
end
[~, output] = capture_error(@() cardstore(file, struct('K', 1)));
check(strncmp(output, '20 An error occurred: ', 22), 'cardstore printed %s', output);
end

function read_only(context)
% Permissions do not stop the superuser, so the writers run in a second
% Octave process as an unprivileged user.
file = copy_fixture(context, 'u8.fits');
system(sprintf('chmod 444 "%s"; chmod 755 "%s"', file, context.work));
before = file_bytes(file);
prefix = '';
if running_as_root()
    prefix = 'setpriv --reuid=65534 --regid=65534 --clear-groups ';
end
mexdir = fileparts(which('pixload'));
code = sprintf('addpath(''%s''); addpath(''%s''); read_only_probe(''%s'')', mexdir, context.tests, file);
[status, text] = system(sprintf('%soctave-cli --norc --quiet --no-window-system --eval "%s" 2>/dev/null', prefix, code));
check(status == 0, 'the probe failed: %s', text);
expected = {
    'cardstore', '23 An error occurred: ', 'Could not open file for writing.'
    'carddrop', '16 An error occurred: ', 'Could not open file for writing.'
    'pixstore', '23 An error occurred: ', 'Could not open file for writing.'
    'pixstorebox', '23 An error occurred: ', 'Could not open file for writing.'
    };
for k = 1:size(expected, 1)
    line = sprintf('%s|%s|%s', expected{k, :});
    check(~isempty(strfind(text, line)), 'no ''%s'' in the probe''s report: %s', line, text);
end
check(isequal(file_bytes(file), before), 'a writer changed the read-only file');
end

function deleted_or_replaced(context)
file = fullfile(context.work, 'a.fits');
pixstore(file, magic(3));
check_equal(pixload(file), magic(3), 'first image');
delete(file);
missing = sprintf('''%s'' does not exist: the folder ''%s'' holds no file of that name.', file, context.work);
check_hinted_failure(@() pixload(file), 'Unable to open FITS file.', sprintf('1  An error occurred: %d\n', 104), ...
                     'pixload', missing);
check_hinted_failure(@() pixstorebox(file, 1, [1 1]), 'Could not open file for reading.', ...
                     sprintf('5  An error occurred: %d\n', 104), 'pixstorebox', missing);
other = fullfile(context.work, 'b.fits');
pixstore(other, int16([1 2 3]));
movefile(other, file);
check_equal(pixload(file), int16([1 2 3]), 'the replacing image');
pixstore(file, single(eye(2)));
check_equal(pixloadbox(file, [1 1], [2 2]), single(eye(2)), 'the file written again');
end

function many_cards(context)
file = fullfile(context.fixtures, 'many_cards.fits');
h = cardload(file);
check(numel(fieldnames(h)) == 5006, '%d fields', numel(fieldnames(h)));
for k = [1 2 777 4999 5000]
    check_equal(h.(sprintf('KEY%05d', k)), int32(k), sprintf('KEY%05d', k));
end
check_equal(h.LONGTEXT, [repmat('x', 1, 67) repmat('y', 1, 50 * 66) 'end'], 'the whole long string');
check_equal(h.CONTINUE, 0, 'CONTINUE');
check_equal(astro_card(file, 'KEY04321'), 4321, 'KEY04321 in astropy');
check_equal(pixload(file), uint8(ones(2)), 'the image after the long header');
end

function every_byte(context)
file = fullfile(context.fixtures, 'every_byte.fits');
h = cardload(file);
check_equal(h.BYTES008, '@ABCDEFG', 'printable bytes');
check_equal(h.BYTES012, '`abcdefg', 'lower-case bytes');
check(isfield(h, 'BYTES000') && isfield(h, 'BYTES031'), 'cards lost');
check_equal(pixload(file), uint8(1), 'the image after the header');
end
