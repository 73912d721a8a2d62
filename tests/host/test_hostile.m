function cases = test_hostile()
cases = {
    'headers of more axes than CFITSIO''s open holds are refused by every function at its open', @too_many_axes
    'an image of 99 axes, as many as CFITSIO holds, is opened as before', @ninety_nine_axes
    'images whose bytes overflow a size are refused at site 8 before any allocation', @overflowing_sizes
    'a small file declaring a 15 GB image is refused before memory or disk is asked for', @declared_beyond_file
    'compressed files declaring 4 GB unpacked are refused by every function at its open', @declared_unpacked_size
    'gzip files padded with zeros after their end, or larger than their data, read as CFITSIO reads them', @padded_gzip
    'names with a part in parentheses are refused by every function, which creates no file', @creating_names
    'files that nobody here wrote pass the checks of hostile files and read as astropy reads them', @real_files
    };
end

% Every function refusing a file at its first open with STATUS:
% {function, call, message, line}.
function rows = refused_at_open(status)
h = struct('MARK', 1);
rows = {
    'cardload', @(f) cardload(f), 1, 'Unable to open FITS file.'
    'pixload', @(f) pixload(f), 1, 'Unable to open FITS file.'
    'pixloadbox', @(f) pixloadbox(f, [1 1], [1 1]), 5, 'Could not open file for reading.'
    'carddrop', @(f) carddrop(f, 'MARK'), 16, 'Could not open file for writing.'
    'hduinfo', @(f) hduinfo(f), 60, 'Could not list the HDUs.'
    'cardstore', @(f) cardstore(f, h), 23, 'Could not open file for writing.'
    'pixstore', @(f) pixstore(f, uint8(1), h), 23, 'Could not open file for writing.'
    'pixstorebox', @(f) pixstorebox(f, uint8(1), [1 1], h), 5, 'Could not open file for reading.'
    'rowstore', @(f) rowstore(f, struct('A', 1), 1), 23, 'Could not open file for writing.'
    };
for k = 1:size(rows, 1)
    rows(k, 3:4) = {rows{k, 4}, status_line(rows{k, 3}, status)};
end
end

function line = status_line(site, status)
line = sprintf('%-2d An error occurred: %d\n', site, status);
end

% Each row {function, call, message, line} must fail on a copy of FIXTURE
% with exactly that message and line, and leave the copy as it was.
function refused(context, fixture, rows)
for k = 1:size(rows, 1)
    file = copy_fixture(context, fixture);
    before = file_bytes(file);
    try
        check_failure(@() rows{k, 2}(file), rows{k, 3}, rows{k, 4});
    catch err
        error('tembra:check', '%s on %s: %s', rows{k, 1}, fixture, err.message);
    end
    check(isequal(file_bytes(file), before), '%s changed %s', rows{k, 1}, fixture);
    delete(file);
end
end

function too_many_axes(context)
for fixture = {'naxis100.fits', 'naxis104.fits', 'naxis104_free.fits', 'naxis999.fits'}
    refused(context, fixture{1}, refused_at_open(212));
end
% An extension of 104 axes, and the names that make CFITSIO read its
% header: its number, and any extension name, which CFITSIO looks for
% through the file. The extension before it and the primary HDU are read.
% The writers refuse an image section before they read anything (104, with
% a hint: test_safe_writes).
for name = {'[2]', '+2', '[HOSTILE]', '[GOOD]', '[2][1:1,1:1]'}
    rows = refused_at_open(212);
    if strcmp(name{1}, '[2][1:1,1:1]')
        rows(ismember(rows(:, 1), {'carddrop', 'cardstore', 'pixstore', 'rowstore'}), :) = [];
    end
    for k = 1:size(rows, 1)
        file = copy_fixture(context, 'extension_naxis104.fits');
        check_failure(@() rows{k, 2}([file name{1}]), rows{k, 3}, rows{k, 4});
    end
end
file = fullfile(context.fixtures, 'extension_naxis104.fits');
check_equal(pixload([file '[1]']), uint8(7), 'the good extension');
h = cardload(file);
check_equal(h.NAXIS, int32(0), 'the primary header');
% [0] names the primary HDU: the extensions are not looked at.
h = cardload([file '[0]']);
check_equal(h.NAXIS, int32(0), 'the primary header as [0]');
% The same headers packed with gzip, which CFITSIO's open unpacks: under a
% .gz name, under a plain name, and found by CFITSIO under the name without
% its .gz, which it completes; and an extension reached in a packed file.
rows = refused_at_open(212);
for k = 1:size(rows, 1)
    for packing = {'%s.gz', '%s'}
        file = copy_fixture(context, 'naxis104.fits');
        packed = sprintf(packing{1}, file);
        system(sprintf('gzip -c "%s" > "%s.packed" && mv "%s.packed" "%s"', file, file, file, packed));
        check_failure(@() rows{k, 2}(packed), rows{k, 3}, rows{k, 4});
        delete(packed);
    end
    file = copy_fixture(context, 'naxis104.fits');
    system(sprintf('gzip "%s"', file));
    check_failure(@() rows{k, 2}(file), rows{k, 3}, rows{k, 4});
    check(exist(file, 'file') == 0, '%s created %s beside its .gz', rows{k, 1}, file);
    delete([file '.gz']);
    file = copy_fixture(context, 'extension_naxis104.fits');
    system(sprintf('gzip "%s"', file));
    check_failure(@() rows{k, 2}([file '.gz[HOSTILE]']), rows{k, 3}, rows{k, 4});
    delete([file '.gz']);
end
file = copy_fixture(context, 'extension_naxis104.fits');
system(sprintf('gzip "%s"', file));
check_equal(pixload([file '.gz[1]']), uint8(7), 'the good extension of a packed file');
delete([file '.gz']);
% Written anew, such a file is not read first.
file = copy_fixture(context, 'naxis104.fits');
pixstore(['!' file], int16([1 2]));
check_equal(pixload(file), int16([1 2]), 'the hostile file written anew');
end

function ninety_nine_axes(context)
file = fullfile(context.fixtures, 'naxis99.fits');
h = cardload(file);
check_equal(h.NAXIS, int32(99), 'NAXIS');
check_equal(h.NAXIS99, int32(1), 'NAXIS99');
% CFITSIO's readers take at most nine axes.
check_failure(@() pixload(file), 'Could not close file.', status_line(12, 320));
check_failure(@() pixloadbox(file, ones(1, 99), ones(1, 99)), 'Could not close file.', status_line(12, 320));
end

function overflowing_sizes(context)
% 1263665316 x 1824726041 doubles are 32 bytes modulo 2^64; the box of the
% 5242881 x 2858 x 1231083698 cube is 4 MiB modulo 2^64.
too_big = status_line(8, 111);
reading = 'Could not open file for reading.';
past_end = 'Could not open file for writing.';
% The hint of the writers' refusals: test_hints.
hint = warning('off', 'tembra:cutShort');
restore = onCleanup(@() warning(hint));
for fixture = {'wrap_pixels.fits', 'wrap_box.fits'}
    rows = {
        'pixload', @(f) pixload(f), reading, too_big
        'pixloadbox', @(f) pixloadbox(f, [5242880 2858 1231083698], [5242880 2858 1231083698]), reading, too_big
        'pixstorebox', @(f) pixstorebox(f, 1, [1 1]), reading, too_big
        'carddrop', @(f) carddrop(f, 'NAXIS1'), past_end, status_line(16, 107)
        'cardstore', @(f) cardstore(f, struct('MARK', 1)), past_end, status_line(23, 107)
        'pixstore', @(f) pixstore(f, 1), past_end, status_line(23, 107)
        };
    refused(context, fixture{1}, rows);
end
check_failure(@() pixloadbox(fullfile(context.fixtures, 'wrap_box.fits'), [1 1 1], [5242880 2858 1231083698]), ...
              reading, too_big);
% Its last pixel's number is beyond a 64-bit signed number: the data past
% the end of the file are refused all the same.
file = fullfile(context.fixtures, 'wrap_number.fits');
check_failure(@() pixload(file), 'Could not close file.', status_line(12, 107));
check_failure(@() pixloadbox(file, [2147483647 2147483647 4], [2147483647 2147483647 4]), 'Could not close file.', ...
              status_line(12, 107));
h = cardload(fullfile(context.fixtures, 'wrap_pixels.fits'));
check_equal(h.NAXIS2, int32(1824726041), 'the header of the wrapping image');
end

function declared_unpacked_size(context)
% The hint each refusal prints: test_hints.
hint = warning('off', 'tembra:damagedCompressed');
for fixture = {'gzip_declares_4gb.fits.gz', 'gzip_trailer_4gb.fits.gz', 'zip_declares_4gb.zip', ...
               'gzip_padded_garbage.fits.gz'}
    refused(context, fixture{1}, refused_at_open(414));
end
warning(hint);
end

function padded_gzip(context)
% Their last four bytes, where CFITSIO reads the unpacked size, declare far
% less than the packed size, which CFITSIO raises by 2^32 and asks for;
% zeros after the end are no data, as gzip -t says.
for fixture = {'gzip_padded.fits.gz', 'gzip_incompressible.fits.gz'}
    file = copy_fixture(context, fixture{1});
    before = file_bytes(file);
    expected = astro_image(file);
    check_equal(double(pixload(file)), expected, sprintf('the image of %s', fixture{1}));
    check_equal(double(pixloadbox(file, [3 5], [40 7])), expected(3:40, 5:7), sprintf('a box of %s', fixture{1}));
    h = cardload(file);
    check_equal([h.BITPIX h.NAXIS1 h.NAXIS2], int32([16 100 100]), sprintf('the header of %s', fixture{1}));
    info = hduinfo(file);
    check_equal(info.size, [100 100], sprintf('the HDUs of %s', fixture{1}));
    % The writers refuse compressed files as CFITSIO does.
    [~, output] = capture_error(@() cardstore(file, struct('MARK', 1)));
    check(strcmp(output, status_line(23, 112)), 'cardstore of %s printed ''%s''', fixture{1}, output);
    check(isequal(file_bytes(file), before), 'a call changed %s', fixture{1});
end
end

function declared_beyond_file(context)
fixture = 'declares_15gb.fits';
past_end = 'Could not open file for writing.';
% The hint of the writers' refusals: test_hints.
hint = warning('off', 'tembra:cutShort');
restore = onCleanup(@() warning(hint));
rows = {
    'pixload', @(f) pixload(f), 'Could not close file.', status_line(12, 107)
    'pixloadbox', @(f) pixloadbox(f, [1 1], [40000 48000]), 'Could not close file.', status_line(12, 107)
    'pixloadbox', @(f) pixloadbox(f, [1 2], [1 2]), 'Could not close file.', status_line(12, 107)
    'carddrop', @(f) carddrop(f, 'NAXIS1'), past_end, status_line(16, 107)
    'cardstore', @(f) cardstore(f, struct('MARK', 1)), past_end, status_line(23, 107)
    'pixstore', @(f) pixstore(f, 1), past_end, status_line(23, 107)
    'pixstorebox', @(f) pixstorebox(f, 1, [1 1]), past_end, status_line(23, 107)
    };
refused(context, fixture, rows);
h = cardload(fullfile(context.fixtures, fixture));
check_equal(h.NAXIS1, int32(40000), 'the header of the short file');
check_equal(pixloadbox(fullfile(context.fixtures, fixture), [1 1], [360 1]), zeros(360, 1), ...
            'the pixels of the one block the short file holds');
% Compressed, the file is held in memory by CFITSIO and refused the same way.
file = copy_fixture(context, fixture);
system(sprintf('gzip "%s"', file));
check_failure(@() pixload([file '.gz']), 'Could not close file.', status_line(12, 107));
% A file that holds every pixel but lacks the padding of its last block is
% read and written as before.
file = copy_fixture(context, 'i16.fits');
whole = file_bytes(file);
fid = fopen(file, 'w');
fwrite(fid, whole(1:2880 + 100 * 50 * 2));
fclose(fid);
check_equal(pixload(file), pixload(fullfile(context.fixtures, 'i16.fits')), 'the image without padding');
cardstore(file, struct('MARK', 1));
check_fitsverify(file);
end

function creating_names(context)
good = copy_fixture(context, 'u8.fits');
system(sprintf('gzip -c "%s" > "%s.gz"', good, good));
names = {
    [good '(copy.fits)']
    [good '.gz(copy.fits)']
    [good '(copy.fits)[0]']
    [fullfile(context.work, 'missing.fits') '(copy.fits)']
    };
rows = refused_at_open(104);
for n = 1:numel(names)
    before = dir(context.work);
    contents = file_bytes(good);
    for k = 1:size(rows, 1)
        check_failure(@() rows{k, 2}(names{n}), rows{k, 3}, rows{k, 4});
    end
    after = dir(context.work);
    check(isequal(sort({after.name}), sort({before.name})), 'files appeared for %s', names{n});
    check(isequal(file_bytes(good), contents), 'the input of %s changed', names{n});
end
% CFITSIO's in-memory files: the readers find none, the writers write one
% that is gone when they close it; no file appears.
before = dir(pwd());
for k = 1:size(rows, 1)
    evalc('try, rows{k, 2}(''mem://''); catch, end');
end
after = dir(pwd());
check(isequal(sort({after.name}), sort({before.name})), 'files appeared for mem://');
end

function real_files(context)
% The test data astropy ships; some hold tables, random groups or BITPIX 64,
% which fail as before, at their own sites.
data = '/usr/lib/python3/dist-packages/astropy/io/fits/tests/data';
files = [dir(fullfile(data, '*.fits')); dir(fullfile(data, 'invalid', '*.fits'))];
check(numel(files) >= 20, 'astropy''s test data are missing from %s', data);
refusal = '^\d+ +An error occurred: (104|107|111|212)\n$';
for k = 1:numel(files)
    file = fullfile(files(k).folder, files(k).name);
    copy = fullfile(context.work, files(k).name);
    copyfile(file, copy);
    calls = {@() cardload(file), @() pixload(file), @() cardstore(copy, struct('MARK', 1))};
    for c = 1:numel(calls)
        output = evalc('try, calls{c}(); catch, end');
        check(isempty(regexp(output, refusal, 'once')), '%s refused: %s', files(k).name, output);
    end
    delete(copy);
end
for name = {'arange.fits', 'checksum.fits', 'fixed-1890.fits'}
    file = fullfile(data, name{1});
    check_equal(double(pixload(file)), astro_image(file), name{1});
end
% BITPIX 16 with BSCALE: CFITSIO truncates the scaled values into int16.
file = fullfile(data, 'scale.fits');
check_equal(double(pixload(file)), fix(astro_image(file)), 'scale.fits');
end
