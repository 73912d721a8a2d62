function cases = test_roundtrip()
cases = {
    'random arrays and header fields of every writable class read back equal', @whole_images
    'random boxes written and read match the same work done in memory', @boxes
    };
end

function seed = roundtrip_seed()
% TEMBRA_SEED repeats a failing run; otherwise the clock picks the seed.
seed = str2double(getenv('TEMBRA_SEED'));
if isnan(seed)
    seed = mod(floor(now() * 864000), 2^31);
end
rand('state', seed); %#ok<RAND>
end

function whole_images(context)
seed = roundtrip_seed();
classes = {'double', 'single', 'uint8', 'int16', 'uint16', 'int32', 'uint32'};
read_class = {'double', 'single', 'uint8', 'int16', 'int16', 'int32', 'int32'};
runs = 0;
for k = 1:70
    c = mod(k - 1, numel(classes)) + 1;
    ndims_wanted = mod(k - 1, 9) + 1;
    data = random_array(classes{c}, random_shape(ndims_wanted));
    header = random_header();
    file = fullfile(context.work, sprintf('whole%02d.fits', k));
    where = sprintf('seed %d, case %d (%s %s)', seed, k, classes{c}, mat2str(size(data)));
    pixstore(file, data, header);
    image = pixload(file);
    check(strcmp(class(image), read_class{c}), '%s: read as %s', where, class(image));
    check(isequaln(double(image), double(data)), '%s: pixload differs', where);
    check(isequaln(astro_image(file), double(data)), '%s: astropy differs', where);
    check_header(file, header, where);
    runs = runs + 1;
end
fprintf('    round trip: %d whole images, seed %d\n', runs, seed);
end

function boxes(context)
seed = roundtrip_seed();
runs = 0;
for k = 1:40
    ndims_wanted = mod(k - 1, 4) + 1;
    shape = random_shape(ndims_wanted) + 2;
    image = random_array('int16', shape);
    file = fullfile(context.work, sprintf('box%02d.fits', k));
    pixstore(file, image);
    shape = size(image);
    first = arrayfun(@(n) randi_between(1, n), shape);
    extent = arrayfun(@(f, n) randi_between(1, n - f + 1), first, shape);
    if numel(extent) == 1
        extent = [extent 1];
    end
    block = random_array('int16', extent);
    pixstorebox(file, block, first);
    index = arrayfun(@(f, e) f:f + e - 1, first, extent(1:numel(first)), 'UniformOutput', false);
    image(index{:}) = block;
    where = sprintf('seed %d, box %d at %s of %s', seed, k, mat2str(first), mat2str(shape));
    check(isequal(pixload(file), image), '%s: image differs from memory', where);
    low = arrayfun(@(n) randi_between(1, n), shape);
    high = arrayfun(@(l, n) randi_between(l, n), low, shape);
    index = arrayfun(@(l, h) l:h, low, high, 'UniformOutput', false);
    check(isequal(pixloadbox(file, low, high), image(index{:})), '%s: box %s to %s differs', ...
          where, mat2str(low), mat2str(high));
    runs = runs + 1;
end
fprintf('    round trip: %d boxes, seed %d\n', runs, seed);
end

function value = randi_between(low, high)
value = low + floor(rand() * (high - low + 1));
end

function shape = random_shape(ndims_wanted)
% Lengths of 1 to 4, at most a few thousand elements in all.
shape = arrayfun(@(k) randi_between(1, 4), 1:max(ndims_wanted, 2));
if ndims_wanted == 1
    shape(2) = 1;
end
end

function data = random_array(class_name, shape)
switch class_name
    case {'double', 'single'}
        data = cast((rand(shape) - 0.5) * 1e6, class_name);
        data(rand(shape) < 0.05) = NaN;
    case 'uint16'
        data = uint16(floor(rand(shape) * 32768));
    case 'uint32'
        data = uint32(floor(rand(shape) * 2147483648));
    otherwise
        low = double(intmin(class_name));
        high = double(intmax(class_name));
        data = cast(low + floor(rand(shape) * (high - low + 1)), class_name);
end
end

function header = random_header()
makers = {
    @() rand() > 0.5
    @() (rand() - 0.5) * 1e10
    @() single(rand())
    @() int8(randi_between(-128, 127))
    @() uint8(randi_between(0, 255))
    @() int16(randi_between(-32768, 32767))
    @() uint16(randi_between(0, 65535))
    @() int32(randi_between(-2147483648, 2147483647))
    @() uint32(randi_between(0, 2147483647))
    @() char('A' + floor(rand(1, randi_between(1, 60)) * 26))
    };
header = struct();
for k = 1:randi_between(1, 12)
    maker = makers{randi_between(1, numel(makers))};
    header.(sprintf('FIELD%02d', k)) = maker();
end
end

function check_header(file, header, where)
h = cardload(file);
cards = astro('header', file);
names = fieldnames(header);
for k = 1:numel(names)
    written = header.(names{k});
    read = h.(names{k});
    [value, kind] = astro_card(cards, names{k});
    if ischar(written)
        check(strcmp(read, written) && strcmp(value, written), '%s: %s text differs', where, names{k});
    elseif islogical(written)
        check(isequal(read, written) && isequal(value, written), '%s: %s logical differs', where, names{k});
    elseif isfloat(written)
        check(isa(read, 'double') && abs(read - double(written)) <= 1e-6 * abs(double(written)), ...
              '%s: %s read as %g, written %g', where, names{k}, double(read), double(written));
        check(strcmp(kind, 'float') && abs(value - double(written)) <= 1e-6 * abs(double(written)), ...
              '%s: %s in astropy %g', where, names{k}, value);
    else
        check(isequal(read, int32(written)) && value == double(written), '%s: %s integer differs', where, names{k});
    end
end
end
