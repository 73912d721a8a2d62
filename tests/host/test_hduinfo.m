function cases = test_hduinfo()
cases = {
    'hduinfo refuses wrong argument counts and kinds before any file work', @argument_errors
    'hduinfo lists the HDUs of a small and a large file as astropy lists them', @astropy_listing
    'hduinfo gives the classes pixload reads each image in, by default and in the physical mode', @read_classes
    'hduinfo lists every HDU of the file whatever HDU the name selects', @selected_hdu
    'hduinfo without a result prints one line per HDU, and prints nothing with one', @printed_listing
    'hduinfo refuses a hostile header at its open, also in an extension the name does not select', @hostile_headers
    'hduinfo reports a missing, a non-FITS file and a header CFITSIO refuses at site 60', @unreadable_files
    'hduinfo warns where what follows an HDU is none CFITSIO reads, not where zeros pad the file', @cut_listings
    'hduinfo lists files that nobody here wrote as astropy lists them', @real_files
    };
end

function file = extensions_file(context)
file = fullfile(context.work, 'extensions.fits');
astro('extensions', file);
end

function argument_errors(context)
file = fullfile(context.fixtures, 'u8.fits');
check_failure(@() hduinfo(), 'One input required.', '');
check_failure(@() hduinfo(file, file), 'One input required.', '');
check_failure(@() two_results(file), 'Too many output arguments.', '');
check_failure(@() hduinfo(5), 'Input must be a string (filename).', '');
check_failure(@() hduinfo(['ab'; 'cd']), 'Input must be a row vector string (filename).', '');
end

function two_results(name)
[a, b] = hduinfo(name); %#ok<ASGLU>
end

function check_astropy(info, file)
listed = astro('hdus', file);
if isstruct(listed)
    listed = num2cell(listed);
end
check_equal(size(info), [1 numel(listed)], ['HDUs of ' file]);
check_equal(fieldnames(info), {'index'; 'name'; 'version'; 'type'; 'size'; 'class'; 'physical'}, 'fields');
for k = 1:numel(listed)
    hdu = listed{k};
    what = sprintf('%s HDU %d', file, k - 1);
    check_equal(info(k).index, k - 1, [what ' index']);
    check_equal(info(k).name, hdu.name, [what ' name']);
    check_equal(info(k).version, hdu.ver, [what ' version']);
    % CFITSIO describes random groups as an image of the axes after NAXIS1.
    if strcmp(hdu.type, 'random groups')
        check_equal(info(k).type, 'image', [what ' type']);
        continue;
    end
    check_equal(info(k).type, hdu.type, [what ' type']);
    expected = reshape(double(hdu.size), 1, []);
    if isempty(expected)
        expected = [];
    end
    check_equal(info(k).size, expected, [what ' size']);
end
end

function astropy_listing(context)
file = extensions_file(context);
info = hduinfo(file);
check_astropy(info, file);
% What the fixture holds, so that a listing astropy shares cannot hide.
check_equal({info.name}, {'', 'SCI', 'ERR', 'DQ', 'EVENTS', 'CATALOG', 'PACKED'}, 'names');
check_equal([info.version], [1 1 2 1 1 1 1], 'versions');
check_equal({info.type}, {'image', 'image', 'image', 'image', 'binary table', 'ascii table', ...
                          'compressed image'}, 'types');
check_equal({info.size}, {[], [4 3], [4 3], [4 3], [5 2], [2 3], [5 4 3]}, 'sizes');
% A file too large for a reader to hold in memory, whose headers are read
% from the disk on the way through it.
file = fullfile(context.work, 'large.fits');
pixstore(file, rand(100));
pixstore([file '[1]'], int16(magic(4)));
pixstore([file '[2]'], single([1 2 3]));
info = hduinfo(file);
check_astropy(info, file);
check_equal({info.size}, {[100 100], [4 4], [1 3]}, 'sizes of the large file');
end

function check_classes(info, file)
for k = 1:numel(info)
    hdu = info(k);
    name = sprintf('%s[%d]', file, hdu.index);
    modes = {{}, {'physical'}};
    given = {hdu.class, hdu.physical};
    for m = 1:2
        what = sprintf('%s %s', name, strjoin(modes{m}, ''));
        try
            read = class(pixload(name, modes{m}{:}));
        catch
            read = '';
        end
        check_equal(given{m}, read, [what ' class']);
    end
end
end

function read_classes(context)
file = extensions_file(context);
info = hduinfo(file);
check_classes(info, file);
check_equal({info.class}, {'', 'int16', 'single', 'int16', '', '', 'int32'}, 'default classes');
check_equal({info.physical}, {'', 'int16', 'single', 'uint16', '', '', 'int32'}, 'physical classes');
% BITPIX 64 only in the physical mode; signed bytes; scaled integers.
for fixture = {'bitpix64.fits', 'u8.fits', 'bytes_bscale2.fits', 'bytes_bzero.fits'}
    name = fullfile(context.fixtures, fixture{1});
    check_classes(hduinfo(name), name);
end
info = hduinfo(fullfile(context.fixtures, 'bitpix64.fits'));
check_equal({info.class, info.physical}, {'', 'int64'}, 'BITPIX 64');
end

function selected_hdu(context)
file = extensions_file(context);
whole = hduinfo(file);
for name = {'[2]', '[DQ]', '+4'}
    check_equal(hduinfo([file name{1}]), whole, ['listing of ' name{1}]);
end
end

function printed_listing(context)
file = extensions_file(context);
text = capture_output(@() hduinfo(file));
lines = strsplit(strtrim(text), sprintf('\n'));
check_equal(numel(lines), 8, 'heading and one line per HDU');
check(~isempty(regexp(lines{1}, '^No\.\s+Name\s+Ver\s+Type\s+Dimensions\s+Class$', 'once')), 'heading %s', lines{1});
expected = {
    '^0\s+PRIMARY\s+1\s+image\s+\(\)$'
    '^1\s+SCI\s+1\s+image\s+4x3\s+int16$'
    '^2\s+ERR\s+2\s+image\s+4x3\s+single$'
    '^3\s+DQ\s+1\s+image\s+4x3\s+int16 \(uint16 with ''physical''\)$'
    '^4\s+EVENTS\s+1\s+binary table\s+5R x 2C$'
    '^5\s+CATALOG\s+1\s+ascii table\s+2R x 3C$'
    '^6\s+PACKED\s+1\s+compressed image\s+5x4x3\s+int32$'
    };
for k = 1:numel(expected)
    check(~isempty(regexp(strtrim(lines{k + 1}), expected{k}, 'once')), 'line %d: %s', k + 1, lines{k + 1});
end
check(isempty(evalc('info = hduinfo(file);')), 'printed with a result');
% Scaled values, and BITPIX 64, which only the physical mode reads.
file = fullfile(context.work, 'scaled.fits');
pixstore(file, int16([1 2]), struct('BSCALE', 0.5));
pixstore([file '[1]'], int64([1 2]), 'raw');
lines = strsplit(strtrim(capture_output(@() hduinfo(file))), sprintf('\n'));
check(~isempty(regexp(lines{2}, 'image\s+1x2\s+int16 \(single with ''physical''\)$', 'once')), 'line 2: %s', lines{2});
check(~isempty(regexp(lines{3}, 'image\s+1x2\s+int64 with ''physical''$', 'once')), 'line 3: %s', lines{3});
end

function hostile_headers(context)
line = sprintf('60 An error occurred: %d\n', 212);
for fixture = {'naxis104.fits', 'extension_naxis104.fits', 'large_extension_naxis104.fits'}
    file = copy_fixture(context, fixture{1});
    before = file_bytes(file);
    check_failure(@() hduinfo(file), 'Could not list the HDUs.', line);
    check(isequal(file_bytes(file), before), 'hduinfo changed %s', fixture{1});
end
% A part in parentheses would create a file.
created = fullfile(context.work, 'created.fits');
check_failure(@() hduinfo([fullfile(context.fixtures, 'u8.fits') '(' created ')']), ...
              'Could not list the HDUs.', sprintf('60 An error occurred: %d\n', 104));
check(exist(created, 'file') == 0, 'hduinfo created %s', created);
end

function unreadable_files(context)
file = fullfile(context.work, 'missing.fits');
[~, ~, identifier] = capture_error(@() hduinfo(file));
check_hinted_failure(@() hduinfo(file), 'Could not list the HDUs.', sprintf('60 An error occurred: %d\n', 104), 'hduinfo', ...
                     sprintf('''%s'' does not exist: the folder ''%s'' holds no file of that name.', file, context.work));
check_equal(identifier, 'tembra:open', 'identifier');
[message, output] = capture_error(@() hduinfo(fullfile(context.fixtures, 'not_fits.txt')));
check_equal(message, 'Could not list the HDUs.', 'message of a non-FITS file');
check(strncmp(output, '60 An error occurred: ', 22), 'printed %s', output);
% NAXIS before BITPIX, which astropy lists and CFITSIO's open refuses, as
% it does for every reader.
file = fullfile(context.fixtures, 'bitpix_after_naxis.fits');
check_failure(@() hduinfo(file), 'Could not list the HDUs.', sprintf('60 An error occurred: %d\n', 222));
check_failure(@() cardload(file), 'Unable to open FITS file.', sprintf('1  An error occurred: %d\n', 222));
end

% Two images, then what CFITSIO cannot move to: bytes that are no header
% (252), or an extension with NAXIS before BITPIX (222) and an image after
% it; or zeros that pad the file, which end it.
function cut_listings(context)
image = fullfile(context.work, 'two.fits');
pixstore(image, magic(4));
pixstore([image '[1]'], magic(3));
card = @(text) sprintf('%-80s', text);
naxis_first = [card('XTENSION= ''IMAGE   ''') card('NAXIS   =                    0') ...
               card('BITPIX  =                    8') card('PCOUNT  =                    0') ...
               card('GCOUNT  =                    1') card('END')];
cases = {
    % name, bytes after the two images, status named ('' for no warning)
    'junk', repmat('x', 1, 2880), '252'
    'naxis_first', [naxis_first repmat(' ', 1, 2880 - numel(naxis_first)) file_bytes(image)'], '222'
    'zeros', zeros(1, 2880), ''
    };
for k = 1:size(cases, 1)
    file = fullfile(context.work, [cases{k, 1} '.fits']);
    copyfile(image, file);
    fid = fopen(file, 'a');
    fwrite(fid, cases{k, 2}, 'uint8');
    fclose(fid);
    lastwarn('');
    info = hduinfo(file);
    [message, identifier] = lastwarn();
    check_equal(numel(info), 2, sprintf('%s: HDUs listed', cases{k, 1}));
    if isempty(cases{k, 3})
        check(isempty(identifier), '%s: warned %s', cases{k, 1}, message);
    else
        check_equal(identifier, 'tembra:listCut', sprintf('%s: identifier', cases{k, 1}));
        check_equal(message, sprintf(['hduinfo: ''%s'' holds more after HDU 1 (CFITSIO status %s) than CFITSIO ' ...
                                      'reads as an HDU: the listing ends there, and no function reaches past it. ' ...
                                      'fitsverify tells what is wrong.'], file, cases{k, 3}), ...
                    sprintf('%s: warning', cases{k, 1}));
    end
end
end

function real_files(context)
cache = fullfile(fileparts(fileparts(which('hduinfo'))), 'corpus-cache');
listing = astro('corpus', cache, context.work);
files = listing.files;
if isstruct(files)
    files = num2cell(files);
end
for k = 1:numel(files)
    file = files{k}.copy;
    try
        info = hduinfo(file);
    catch
        % Some test data CFITSIO refuses to open: cardload refuses them alike.
        [~, output, identifier] = capture_error(@() hduinfo(file));
        check(strcmp(identifier, 'tembra:open'), '%s: %s', file, identifier);
        check_failure(@() cardload(file), 'Unable to open FITS file.', regexprep(output, '^60 ', '1  '));
        continue;
    end
    check_astropy(info, file);
end
check(numel(files) >= 40, 'only %d corpus files', numel(files));
end
