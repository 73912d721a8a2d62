function cases = test_tiles()
% Tile-compressed images: what pixload and pixloadbox read of them, checked
% against CFITSIO's own reader of the same file and mode (tiles.py, through
% ctypes) and against astropy.
cases = {
    'null pixels of compressed images are NaN where the class is floating, every mode, whole and boxes, as CFITSIO reads them with NaN as null value', @null_pixels
    'every compression type, dither method, tile shape, stored type and mode reads as CFITSIO reads it, bit for bit, whole and boxes', @compression_table
    'damaged tables and tiles are a numbered failure, and a box away from the damage reads as from the intact file', @damaged_tiles
    'the compressed images of the real corpus read as CFITSIO reads them, every mode, whole and boxes', @real_images
    };
end

% The class each mode reads a fixture of BITPIX in, and the numpy name of it.
function [class_name, dtype] = mode_class(bitpix, mode)
if bitpix == -64
    class_name = 'double';
elseif bitpix < 0 || strcmp(mode, 'physical')
    class_name = 'single';
else
    class_name = 'int16';
end
dtypes = struct('single', 'float32', 'double', 'float64', 'int16', 'int16');
dtype = dtypes.(class_name);
end

% CFITSIO's read of FILE's extension 1 in MODE ('raw' unscaled) and DTYPE,
% NaN as null value where it is floating.
function [pixels, nulls] = cfitsio_pixels(context, file, mode, class_name, dtype)
values_file = [tempname(tempdir(), sprintf('tembra-%d-', getpid())) '.bin'];
helper = fullfile(context.tests, 'tiles.py');
[status, text] = system(sprintf('/usr/bin/python3 "%s" read "%s" 1 %s %s "%s"', helper, file, mode, dtype, ...
                                values_file));
check(status == 0, 'CFITSIO could not read %s: %s', file, text);
result = jsondecode(text);
pixels = read_values(values_file, class_name, result.shape);
nulls = result.nulls;
end

function null_pixels(context)
helper = fullfile(context.tests, 'tiles.py');
[status, text] = system(sprintf('/usr/bin/python3 "%s" nulls "%s"', helper, context.work));
check(status == 0, 'could not write the compressed images: %s', text);
fixtures = jsondecode(text);
modes = {'', 'physical', 'raw'};
for k = 1:numel(fixtures)
    fixture = fixtures(k);
    name = [fixture.file '[1]'];
    astropy = astro_values(fixture.file, 1);
    for m = 1:numel(modes)
        mode = modes{m};
        what = sprintf('%s, mode ''%s''', name, mode);
        [class_name, dtype] = mode_class(fixture.bitpix, mode);
        reference_mode = mode;
        if isempty(mode)
            % The default mode scales an integer image into its class,
            % with the physicalValues warning.
            reference_mode = 'physical';
            state = warning('off', 'tembra:physicalValues');
            whole = pixload(name);
            box = pixloadbox(name, [3 4], [20 17]);
            warning(state);
        else
            whole = pixload(name, mode);
            box = pixloadbox(name, [3 4], [20 17], mode);
        end
        [expected, nulls] = cfitsio_pixels(context, fixture.file, reference_mode, class_name, dtype);
        check_bits(whole, expected, what);
        check_bits(box, expected(3:20, 4:17), [what ', box']);
        floating = ~strcmp(class_name, 'int16');
        check(sum(isnan(whole(:))) == floating * nulls, '%s: %d NaN, CFITSIO %d', what, sum(isnan(whole(:))), nulls);
        check(~floating || fixture.nulls < 0 || nulls == fixture.nulls, '%s: CFITSIO read %d nulls of %d', ...
              what, nulls, fixture.nulls);
        % astropy reads the same values where they are not null.
        if floating
            kept = ~isnan(whole);
            check(isequal(double(whole(kept)), double(cast(astropy(kept), class_name))), ...
                  '%s: values astropy reads otherwise', what);
        end
    end
end
end

% ACTUAL has the class, size and bits of EXPECTED.
function check_bits(actual, expected, what)
check(strcmp(class(actual), class(expected)), '%s: class %s, expected %s', what, class(actual), class(expected));
check(isequal(size(actual), size(expected)), '%s: size %s, expected %s', what, mat2str(size(actual)), ...
      mat2str(size(expected)));
check(isequal(typecast(actual(:), 'uint8'), typecast(expected(:), 'uint8')), '%s: the bits differ from CFITSIO''s', ...
      what);
end

% Reads NAME in MODE ('' for the default), whole or the box FIRST..LAST,
% without the physicalValues warning.
function pixels = read_mode(name, mode, first, last)
state = warning('off', 'tembra:physicalValues');
arguments = {};
if ~isempty(mode) && ~strcmp(mode, 'default')
    arguments = {mode};
end
try
    if nargin < 3
        pixels = pixload(name, arguments{:});
    else
        pixels = pixloadbox(name, first, last, arguments{:});
    end
catch failure
    warning(state);
    rethrow(failure);
end
warning(state);
end

% The boxes a table case reads of an image of SIZE: one across tiles, one
% pixel, the last row.
function boxes = boxes_of(size_)
first = max(1, floor(size_ / 3));
last = min(size_, first + ceil(size_ / 2));
boxes = {first, last; ones(size(size_)), ones(size(size_)); [1 size_(2:end)], size_};
end

function compression_table(context)
helper = fullfile(context.tests, 'tiles.py');
[status, text] = system(sprintf('/usr/bin/python3 "%s" table "%s"', helper, fullfile(context.work, 'table')));
check(status == 0, 'could not write the compressed images: %s', text);
check_as_cfitsio(context, text);
end

function real_images(context)
files = corpus_files(context);
entries = {};
for f = 1:numel(files)
    % Files whose HDUs cannot all be listed are left to the corpus suite.
    info = struct('type', {}, 'index', {});
    evalc('try, info = hduinfo(files{f}.copy); catch, end');
    for h = find(strcmp({info.type}, 'compressed image'))
        entries{end + 1} = sprintf('{"file": "%s", "hdu": %d}', files{f}.copy, info(h).index); %#ok<AGROW>
    end
end
check(~isempty(entries), 'the corpus holds no compressed image');
check_as_cfitsio(context, ['[' strjoin(entries, ', ') ']']);
end

% Every image of LISTING (JSON {file, hdu}) reads in each mode, whole and
% in boxes, bit for bit as CFITSIO's reader reads it.
function check_as_cfitsio(context, listing_text)
helper = fullfile(context.tests, 'tiles.py');
listing = fullfile(context.work, 'listing.json');
fid = fopen(listing, 'w');
fprintf(fid, '%s', listing_text);
fclose(fid);
mkdir(fullfile(context.work, 'references'));
[status, text] = system(sprintf('/usr/bin/python3 "%s" references "%s" "%s"', helper, listing, ...
                                fullfile(context.work, 'references')));
check(status == 0, 'CFITSIO could not read the compressed images: %s', text);
references = jsondecode(text);
classes = struct('uint8', 'uint8', 'int8', 'int8', 'int16', 'int16', 'uint16', 'uint16', 'int32', 'int32', ...
                 'uint32', 'uint32', 'float32', 'single', 'float64', 'double');
for k = 1:numel(references)
    reference = references(k);
    name = sprintf('%s[%d]', reference.file, reference.hdu);
    size_ = reference.shape(:)';
    for mode = {'default', 'physical', 'raw'}
        what = sprintf('%s, mode %s', name, mode{1});
        expected_mode = reference.modes.(mode{1});
        if isempty(expected_mode)
            [~, output] = capture_error(@() read_mode(name, mode{1}));
            check(strncmp(output, '12 ', 3), '%s: printed ''%s'' for an image the mode refuses', what, output);
            continue;
        end
        expected = read_values(expected_mode.pixels, classes.(expected_mode.dtype), size_);
        check_bits(read_mode(name, mode{1}), expected, what);
        boxes = boxes_of(size_);
        for b = 1:size(boxes, 1)
            first = boxes{b, 1};
            last = boxes{b, 2};
            index = arrayfun(@(a) first(a):last(a), 1:numel(size_), 'UniformOutput', false);
            check_bits(read_mode(name, mode{1}, first, last), expected(index{:}), ...
                       sprintf('%s, box %s-%s', what, mat2str(first), mat2str(last)));
        end
    end
end
end

function damaged_tiles(context)
helper = fullfile(context.tests, 'tiles.py');
[status, text] = system(sprintf('/usr/bin/python3 "%s" damaged "%s"', helper, context.work));
check(status == 0, 'could not write the damaged images: %s', text);
files = jsondecode(text);
for k = 1:numel(files)
    name = [files(k).file '[1]'];
    [folder, base] = fileparts(files(k).file);
    source = fullfile(folder, ['source_' regexprep(base, '_[a-z]+$', '') '.fits[1]']);
    for mode = {'physical', 'raw'}
        what = sprintf('%s, mode %s', name, mode{1});
        if files(k).certain
            [~, output] = capture_error(@() pixload(name, mode{1}));
            check(strcmp(output, sprintf('12 An error occurred: 414\n')), '%s: printed ''%s''', what, output);
        else
            % Damage the decoder may not see: a numbered failure or pixels.
            try
                evalc('pixload(name, mode{1});');
            catch failure
                check(strcmp(failure.identifier, 'tembra:read'), '%s: error %s', what, failure.identifier);
            end
        end
        % Image rows 10 to 20 are tiles the damage (in tile 3) does not touch.
        check_bits(pixloadbox(name, [1 10], [50 20], mode{1}), pixloadbox(source, [1 10], [50 20], mode{1}), ...
                   [what ', box away from the damage']);
    end
end
end
