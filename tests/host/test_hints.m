function cases = test_hints()
cases = {
    'a primary HDU without image names the first extension that holds one, and that name reads it', @image_in_extension
    'no extension hint where no extension has an image, one is refused on the way, or the name selects an HDU', @no_extension_hint
    'every function names a directory given as the file, and says that an existing file is not FITS', @file_hints
    'no file hint for a FITS file cut short, nor where a writer creates the missing file', @no_file_hint
    'every function names a missing file and the folder it was looked for in, or the missing folder', @missing_file
    'a file its permissions keep closed is named, for reading or for writing', @permission
    'a number or name that selects no HDU gives the count of the HDUs the file holds', @no_such_hdu
    'an image function given a table names the table''s type and hduinfo', @not_image
    'every function but pixstore refuses pixstore''s append [+] before opening anything', @append_name
    'a writer refusing a file cut short says so where it would write the last HDU or append after it', @cut_short
    'a write on a full disk that finds no room for its journal or copy names the folder and its room', @no_room
    'every function refuses a number past CFITSIO''s 99999 extensions, naming the limit', @extension_limit
    'a default write or box read of values that the physical mode takes names that mode''s call', @physical_values
    };
end

% The readers of an HDU of NAXIS axes that they do not read, which fail at
% 12 with status 320.
function calls = image_readers(naxis)
calls = {
    'pixload', @(f) pixload(f)
    'pixloadbox', @(f) pixloadbox(f, ones(1, naxis), ones(1, naxis))
    };
end

% Runs CALL on FILE, which must fail. Returns what was printed, the
% identifier and text of the last warning ('' for none) and the error's
% identifier.
function [output, warning_id, warning_text, error_id] = failing_call(call, file)
lastwarn('', '');
[~, output, error_id] = capture_error(@() call(file));
[warning_text, warning_id] = lastwarn();
end

% NAME failed on FILE with a numbered line first (of the pattern LINE, by
% default one of a CFITSIO status) and then the hint of IDENTIFIER whose
% text is TEXT.
function check_hint(name, output, warning_id, warning_text, identifier, text, line)
if nargin < 7
    line = '^\d+ +An error occurred: \d+\n';
end
check(strcmp(warning_id, identifier), '%s: warning ''%s'' (%s), expected %s', name, warning_text, warning_id, identifier);
check(strcmp(warning_text, [name ': ' text]), '%s: warning ''%s'', expected ''%s''', name, warning_text, text);
% Octave adds the calls the warning came from.
after_line = output(find(output == sprintf('\n'), 1) + 1:end);
expected = sprintf('warning: %s: %s\n', name, text);
check(~isempty(regexp(output, line, 'once')) && strncmp(after_line, expected, numel(expected)), ...
      '%s: printed ''%s'': not the numbered line, then the hint', name, output);
end

% The rows of CALLS whose names are in NAMES.
function calls = some_functions(calls, names)
calls = calls(ismember(calls(:, 1), names), :);
end

function image_in_extension(context)
rows = {
    'extensions.fits', 1, int16([0 3; 1 4; 2 5])
    'image_after_table.fits', 3, uint8([1 2; 3 4])
    'extension_naxis104.fits', 1, uint8(7)
    };
readers = image_readers(0);
for k = 1:size(rows, 1)
    file = fullfile(context.fixtures, rows{k, 1});
    extension_name = sprintf('%s[%d]', file, rows{k, 2});
    text = sprintf('''%s'' holds no image in its primary HDU; the first image is in extension %d: read it as ''%s''.', ...
                   file, rows{k, 2}, extension_name);
    for r = 1:size(readers, 1)
        [output, warning_id, warning_text, error_id] = failing_call(readers{r, 2}, file);
        check(strcmp(error_id, 'tembra:read'), '%s: error %s', rows{k, 1}, error_id);
        check(strncmp(output, sprintf('12 An error occurred: 320\n'), 26), '%s: printed %s', rows{k, 1}, output);
        check_hint(readers{r, 1}, output, warning_id, warning_text, 'tembra:imageInExtension', text);
    end
    check_equal(pixload(extension_name), rows{k, 3}, ['the image the hint names in ' rows{k, 1}]);
end
end

function no_extension_hint(context)
rows = {
    'table_only.fits', 0            % a table is no image
    'naxis0.fits', 0                % no extension at all
    'hostile_before_image.fits', 0  % the first extension is refused: nothing after it is looked at
    'ten_axes.fits', 10             % the primary HDU has an image, of axes the readers do not take
    'extensions.fits[0]', 0         % the name selects the primary HDU itself
    };
for k = 1:size(rows, 1)
    file = fullfile(context.fixtures, rows{k, 1});
    readers = image_readers(rows{k, 2});
    for r = 1:size(readers, 1)
        [output, warning_id] = failing_call(readers{r, 2}, file);
        check(strcmp(output, sprintf('12 An error occurred: 320\n')) && isempty(warning_id), ...
              '%s %s: printed ''%s'', warning %s', readers{r, 1}, rows{k, 1}, output, warning_id);
    end
end
end

function file_hints(context)
% Every function on a directory and on a text file: {name, identifier,
% format of the hint's text}.
empty = fullfile(context.work, 'empty.fits');
fclose(fopen(empty, 'w'));
rows = {
    context.work, 'tembra:isDirectory', '''%s'' is a directory, not a FITS file.'
    copy_fixture(context, 'not_fits.txt'), 'tembra:notFits', '''%s'' exists but is not a FITS file.'
    copy_fixture(context, 'short_not_fits.txt'), 'tembra:notFits', '''%s'' exists but is not a FITS file.'
    empty, 'tembra:notFits', '''%s'' exists but is not a FITS file.'
    copy_fixture(context, 'gzip_declares_4gb.fits.gz'), 'tembra:damagedCompressed', ...
    ['''%s'' is compressed and declares more unpacked bytes than its packed data can hold: the file is damaged, ' ...
     'and was neither read nor written.']
    };
calls = every_function();
for r = 1:size(rows, 1)
    file = rows{r, 1};
    for k = 1:size(calls, 1)
        [output, warning_id, warning_text, error_id] = failing_call(calls{k, 2}, file);
        check(strcmp(error_id, 'tembra:open'), '%s: error %s', calls{k, 1}, error_id);
        check_hint(calls{k, 1}, output, warning_id, warning_text, rows{r, 2}, sprintf(rows{r, 3}, file));
    end
end
end

function no_file_hint(context)
calls = every_function();
file = copy_fixture(context, 'truncated_header.fits');
for k = 1:size(calls, 1)
    [output, warning_id] = failing_call(calls{k, 2}, file);
    check(isempty(warning_id) && isempty(strfind(output, 'warning')), '%s %s: printed ''%s''', ...
          calls{k, 1}, file, output);
end
for call = some_functions(calls, {'cardstore', 'pixstore'})'
    file = fullfile(context.work, [call{1} '.fits']);
    lastwarn('', '');
    evalc('call{2}(file)');
    [~, warning_id] = lastwarn();
    check(isempty(warning_id) && exist(file, 'file') == 2, '%s of a missing file: warning %s', call{1}, warning_id);
end
end

function missing_file(context)
% {name, the current folder, the folder the hint names, format of the
% hint's text, the functions}: cardstore and pixstore create a missing
% file, and fail only where its folder is missing.
here = pwd();
restore = onCleanup(@() cd(here));
folder = fullfile(context.work, 'no-such-folder');
found = '''%s'' does not exist: the folder ''%s'' holds no file of that name.';
lost = '''%s'' does not exist: there is no folder ''%s''.';
calls = every_function();
needs_file = setdiff(calls(:, 1), {'cardstore', 'pixstore'});
rows = {
    fullfile(context.work, 'a.fits'), here, context.work, found, needs_file
    'b.fits', context.work, context.work, found, needs_file
    fullfile(folder, 'a.fits'), here, folder, lost, calls(:, 1)
    'no-such-folder/a.fits', context.work, folder, lost, calls(:, 1)
    [fullfile(context.work, 'a.fits') '[1]'], here, context.work, found, needs_file
    };
for r = 1:size(rows, 1)
    cd(rows{r, 2});
    for call = some_functions(calls, rows{r, 5})'
        [output, warning_id, warning_text, error_id] = failing_call(call{2}, rows{r, 1});
        check(strcmp(error_id, 'tembra:open') || strcmp(error_id, 'tembra:create'), '%s: error %s', call{1}, error_id);
        check_hint(call{1}, output, warning_id, warning_text, 'tembra:noSuchFile', ...
                   sprintf(rows{r, 4}, rows{r, 1}, rows{r, 3}));
    end
end
end

function permission(context)
% Permissions do not stop the superuser: the calls then run in a second
% Octave process as an unprivileged user, which reports the last warning
% of each.
closed = copy_fixture(context, 'u8.fits');
read_only = fullfile(context.work, 'read_only.fits');
copyfile(closed, read_only);
system(sprintf('chmod 000 "%s"; chmod 444 "%s"; chmod 755 "%s"', closed, read_only, context.work));
prefix = '';
if running_as_root()
    prefix = 'setpriv --reuid=65534 --regid=65534 --clear-groups ';
end
text = '''%s'' exists, but its permissions do not let it be opened for %s: see them with ls -l.';
rows = {
    closed, 'cardload', 'reading'
    closed, 'hduinfo', 'reading'
    closed, 'pixload', 'reading'
    closed, 'pixloadbox', 'reading'
    closed, 'pixstorebox', 'reading'
    closed, 'cardstore', 'writing'
    closed, 'carddrop', 'writing'
    closed, 'pixstore', 'writing'
    read_only, 'cardstore', 'writing'
    read_only, 'carddrop', 'writing'
    read_only, 'pixstore', 'writing'
    read_only, 'pixstorebox', 'writing'
    };
mexdir = fileparts(which('pixload'));
for file = {closed, read_only}
    code = sprintf(['addpath(''%s''); addpath(''%s''); c = every_function(); ' ...
                    'for k = 1:size(c, 1), lastwarn('''', ''''); try, evalc(''c{k, 2}(''''%s'''')''); catch, end; ' ...
                    '[t, i] = lastwarn(); printf(''%%s|%%s|%%s\\n'', c{k, 1}, i, t); end'], mexdir, context.tests, file{1});
    [status, report] = system(sprintf('%soctave-cli --norc --quiet --no-window-system --eval "%s" 2>/dev/null', ...
                                      prefix, code));
    check(status == 0, 'the probe failed: %s', report);
    for r = find(strcmp(rows(:, 1), file{1}))'
        line = sprintf('%s|tembra:permission|%s: %s', rows{r, 2}, rows{r, 2}, sprintf(text, file{1}, rows{r, 3}));
        check(~isempty(strfind(report, line)), 'no ''%s'' in the probe''s report: %s', line, report);
    end
end
end

function no_such_hdu(context)
% pixstore of the number that follows the last HDU appends one: numbers
% beyond it are asked for.
file = copy_fixture(context, 'extensions.fits');
single = copy_fixture(context, 'u8.fits');
rows = {
    [file '[9]'], '4 HDUs, numbered 0 to 3'
    [file '[NOPE]'], '4 HDUs, numbered 0 to 3'
    [single '[2]'], '1 HDU, numbered 0'
    };
calls = every_function();
for r = 1:size(rows, 1)
    text = sprintf('''%s'' selects no HDU of the file, which holds %s: hduinfo lists them.', rows{r, :});
    for k = 1:size(calls, 1)
        [output, warning_id, warning_text, error_id] = failing_call(calls{k, 2}, rows{r, 1});
        check(strcmp(error_id, 'tembra:open'), '%s: error %s', calls{k, 1}, error_id);
        check_hint(calls{k, 1}, output, warning_id, warning_text, 'tembra:noSuchHdu', text);
    end
end
end

function not_image(context)
rows = {
    [copy_fixture(context, 'extensions.fits') '[3]'], 'a binary table'
    [copy_fixture(context, 'extensions.fits') '[TAB]'], 'a binary table'
    [copy_fixture(context, 'ascii_table.fits') '[1]'], 'an ascii table'
    };
calls = some_functions(every_function(), {'pixload', 'pixloadbox', 'pixstore', 'pixstorebox'});
for r = 1:size(rows, 1)
    text = sprintf('''%s'' selects %s, not an image: hduinfo lists the HDUs of the file and their types.', rows{r, :});
    for k = 1:size(calls, 1)
        [output, warning_id, warning_text] = failing_call(calls{k, 2}, rows{r, 1});
        check(~isempty(strfind(output, ' An error occurred: 233')), '%s: printed %s', calls{k, 1}, output);
        check_hint(calls{k, 1}, output, warning_id, warning_text, 'tembra:notImage', text);
    end
end
end

function append_name(context)
% CFITSIO would look for an extension named '+'.
file = copy_fixture(context, 'extensions.fits');
missing = fullfile(context.work, 'missing.fits');
before = file_bytes(file);
calls = every_function();
calls = calls(~strcmp(calls(:, 1), 'pixstore'), :);
for name = {[file '[+]'], [missing '[+]'], [file '[ + ]']}
    text = sprintf(['''%s'' names an append, which only pixstore, colstore and rowstore write: ''[+]'' adds a ' ...
                    'new image or table extension after the file''s last HDU, or rows after the last row of its ' ...
                    'table. The other functions read and write an HDU the file holds, chosen by number or name, ' ...
                    'such as ''[1]'' or ''[SCI]''.'], name{1});
    for k = 1:size(calls, 1)
        [output, warning_id, warning_text, error_id] = failing_call(calls{k, 2}, name{1});
        check(strcmp(error_id, 'tembra:open'), '%s: error %s', calls{k, 1}, error_id);
        check_hint(calls{k, 1}, output, warning_id, warning_text, 'tembra:appendName', text, '^\d+ +An error occurred: 104\n');
    end
end
check(isequal(file_bytes(file), before), 'a refused call changed the file');
check(~exist(missing, 'file'), 'a refused call created the missing file');
end

function cut_short(context)
% Its last HDU, extension 1, holds one block of its data: a write of it, or
% pixstore's append after it, is refused, since CFITSIO would fill the rest
% in; beyond the append there is no such HDU.
cut = copy_fixture(context, 'truncated_extension.fits');
plain = copy_fixture(context, 'truncated_data.fits');
writers = some_functions(every_function(), {'cardstore', 'carddrop', 'pixstore', 'pixstorebox'});
pixstore_only = some_functions(writers, {'pixstore'});
text = ['''%s'' was not written: the file is cut short, ending before the data that the header of its last HDU ' ...
        'declares, which CFITSIO would fill in when it closed the file. fitsverify tells more; a leading ! ' ...
        'writes a file anew.'];
no_hdu = '''%s'' selects no HDU of the file, which holds 2 HDUs, numbered 0 to 1: hduinfo lists them.';
rows = {
    % name, the calls, the hint, its text
    [cut '[1]'], writers, 'tembra:cutShort', text
    [cut '[2]'], pixstore_only, 'tembra:cutShort', text
    [cut '[+]'], pixstore_only, 'tembra:cutShort', text
    plain, writers, 'tembra:cutShort', text
    [cut '[2]'], some_functions(writers, {'carddrop'}), 'tembra:noSuchHdu', no_hdu
    [cut '[3]'], writers, 'tembra:noSuchHdu', no_hdu
    };
before = {file_bytes(cut), file_bytes(plain)};
for r = 1:size(rows, 1)
    calls = rows{r, 2};
    for k = 1:size(calls, 1)
        [output, warning_id, warning_text] = failing_call(calls{k, 2}, rows{r, 1});
        check(~isempty(strfind(output, 'An error occurred: 107')), '%s of %s printed %s', calls{k, 1}, rows{r, 1}, output);
        check_hint(calls{k, 1}, output, warning_id, warning_text, rows{r, 3}, sprintf(rows{r, 4}, rows{r, 1}));
    end
end
check(isequal({file_bytes(cut), file_bytes(plain)}, before), 'a refused write changed a file');
end

function no_room(context)
% A tmpfs of 512 kB, filled up once the file is there: the journal of each
% write in place, and the copy of pixstore, have no room. Mounting needs
% the superuser.
if ~running_as_root()
    skipped('hints: not root, the full-disk case');
    return
end
disk = fullfile(context.work, 'disk');
mkdir(disk);
[status, text] = system(sprintf('mount -t tmpfs -o size=512k tembra_small "%s" 2>&1', disk));
if status ~= 0
    skipped(sprintf('hints: no tmpfs could be mounted (%s), the full-disk case', strtrim(text)));
    return
end
unwind_protect
    file = fullfile(disk, 'full.fits');
    pixstore(file, magic(20));
    pixstore([file '[+]'], magic(5));
    system(sprintf('dd if=/dev/zero of="%s" bs=4096 2>/dev/null', fullfile(disk, 'filler')));
    before = file_bytes(file);
    text = ['''%s'' was not written, and is as it was: the rollback journal or the copy that keeps the file whole ' ...
            'while it is written could not be written beside it, in ''%s'', which has 0 kB free. Free space there ' ...
            '(a full disk or quota), or write the file where there is room.'];
    calls = every_function();
    calls = [calls(ismember(calls(:, 1), {'cardstore', 'carddrop', 'pixstore', 'pixstorebox'}), :)
             {'pixstore', @(f) pixstore([f '[+]'], 1)}];
    for k = 1:size(calls, 1)
        [output, warning_id, warning_text, error_id] = failing_call(calls{k, 2}, file);
        check(strcmp(error_id, 'tembra:open'), '%s: error %s', calls{k, 1}, error_id);
        name = file;
        if k == size(calls, 1)
            name = [file '[+]'];
        end
        check_hint(calls{k, 1}, output, warning_id, warning_text, 'tembra:noRoom', sprintf(text, name, disk), ...
                   '^(23|16) An error occurred: 106\n');
        check(isequal(file_bytes(file), before), '%s changed the file', calls{k, 1});
    end
    left = dir(fullfile(disk, '.*tembra*'));
    check(isempty(left), '%s left behind', strjoin({left.name}, ', '));
unwind_protect_cleanup
    system(sprintf('umount "%s"', disk));
end_unwind_protect
end

function extension_limit(context)
file = copy_fixture(context, 'extensions.fits');
missing = fullfile(context.work, 'missing.fits');
before = file_bytes(file);
calls = every_function();
for name = {[file '[100000]'], [file '[200000]'], [file '[ 0100000 ]'], [missing '[100000]']}
    text = sprintf(['''%s'' selects an HDU past the 99999 extensions that CFITSIO numbers in a file name: the ' ...
                    'functions read and write extensions 1 to 99999 by number.'], name{1});
    for k = 1:size(calls, 1)
        [output, warning_id, warning_text, error_id] = failing_call(calls{k, 2}, name{1});
        check(strcmp(error_id, 'tembra:open'), '%s: error %s', calls{k, 1}, error_id);
        check_hint(calls{k, 1}, output, warning_id, warning_text, 'tembra:extensionLimit', text, ...
                   '^\d+ +An error occurred: 125\n');
    end
end
check(isequal(file_bytes(file), before), 'a refused call changed the file');
check(~exist(missing, 'file'), 'a refused call created the missing file');
% The last number CFITSIO takes selects an HDU the file does not hold.
[~, warning_id] = failing_call(@pixload, [file '[99999]']);
check(strcmp(warning_id, 'tembra:noSuchHdu'), 'extension 99999: hint %s', warning_id);
end

function physical_values(context)
% {function, a call in the given mode, the numbered line it fails with by
% default}; the physical mode then stores or reads what the default
% refused.
plain = copy_fixture(context, 'u8.fits');
shifted = copy_fixture(context, 'i8.fits');
unsigned = copy_fixture(context, 'u16.fits');
rows = {
    'pixstore', @(f, varargin) pixstore(f, uint16([1 40000]), varargin{:}), '^15 An error occurred: 412\n'
    'pixstore', @(f, varargin) pixstore(f, uint32([1 3e9]), varargin{:}), '^15 An error occurred: 412\n'
    'pixstore', @(f, varargin) pixstore(f, int8([-5 5]), varargin{:}), '^51 Unsupported data type for image.\n'
    'pixstorebox', @(f, varargin) pixstorebox(f, int8(5), [1 1], varargin{:}), '^51 Unsupported data type for image.\n'
    'pixstorebox', @(f, varargin) pixstorebox(shifted, int8(-5), [1 1], varargin{:}), '^51 Unsupported data type for image.\n'
    'pixloadbox', @(f, varargin) pixloadbox(unsigned, [1 1], [3 2], varargin{:}), '^12 An error occurred: 412\n'
    };
forms = struct('pixstore', 'pixstore(..., ''physical'') stores the array''s values exactly.', ...
               'pixstorebox', 'pixstorebox(..., ''physical'') stores the array''s values exactly.', ...
               'pixloadbox', 'pixloadbox(..., ''physical'') reads them exactly.');
for r = 1:size(rows, 1)
    name = rows{r, 1};
    file = plain;
    if strcmp(name, 'pixloadbox')
        file = unsigned;
    elseif r == 5
        file = shifted;
    end
    before = file_bytes(file);
    [output, warning_id, warning_text] = failing_call(rows{r, 2}, file);
    if strcmp(name, 'pixloadbox')
        text = sprintf('''%s'' holds scaled or unsigned values: %s', file, forms.(name));
    else
        text = sprintf('''%s'' was not written: %s', file, forms.(name));
    end
    check_hint(name, output, warning_id, warning_text, 'tembra:physicalValues', text, rows{r, 3});
    check(isequal(file_bytes(file), before), '%s (row %d) changed the file', name, r);
    evalc('rows{r, 2}(file, ''physical'')');
end
% No hint where the physical mode would refuse the data too.
plain = copy_fixture(context, 'u8.fits');
for call = {@(f) pixstorebox(f, uint16(40000), [1 1]), @(f) pixstorebox(f, int8(-5), [1 1]), @(f) pixstore(f, true(2))}
    [output, warning_id] = failing_call(call{1}, plain);
    check(isempty(warning_id), 'printed %s', output);
end
end
