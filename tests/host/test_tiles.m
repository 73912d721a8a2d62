function cases = test_tiles()
% Tile-compressed images: what pixload and pixloadbox read of them, checked
% against CFITSIO's own reader of the same file and mode (tiles.py, through
% ctypes) and against astropy.
cases = {
    'null pixels of compressed images are NaN where the class is floating, every mode, whole and boxes, as CFITSIO reads them with NaN as null value', @null_pixels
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
values_file = [tempname() '.bin'];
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
