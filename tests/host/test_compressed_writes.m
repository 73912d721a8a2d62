function cases = test_compressed_writes()
% Tile-compressed images written: pixstore with CFITSIO's compression
% request, over a compressed image, and pixstorebox into one, checked with
% astropy and fitsverify.
cases = {
    'pixstore writes every compression type, class and quantization asked for: lossless ones read back bit for bit, NaN stay NaN, as astropy reads them, checksummed', @compression_table
    'the name forms: a new file, anew, [1] and [+] of a missing file, [+] and [N] of an existing one, whose other HDUs and replaced keywords stay', @name_forms
    'pixstore over a compressed image compresses the new one the same way, type, tiles, quantization and dither, unless the name asks otherwise', @same_compression
    'pixstorebox into a lossless compressed image changes the box alone, every type, in a copy; quantized and lossy tiles refuse it', @boxes
    'compression requests the writers refuse change nothing: other writers, the primary HDU of an existing file, a request CFITSIO does not take', @refused_requests
    'cardstore and carddrop keep the pixels of a compressed image written here', @header_writes
    };
end

% Whether A and B hold the same class, size and bits, NaN payloads among them.
function same = same_bits(a, b)
same = strcmp(class(a), class(b)) && isequal(size(a), size(b));
if same && isfloat(a)
    width = struct('single', 'uint32', 'double', 'uint64');
    same = isequal(typecast(a(:), width.(class(a))), typecast(b(:), width.(class(a))));
elseif same
    same = isequal(a, b);
end
end

% A test image of class CLASS_NAME, COLUMNS wide, NaN at every seventh
% pixel where it is floating.
function x = test_image(class_name, rows, columns)
[i, j] = ndgrid(1:rows, 1:columns);
x = mod(i * 37 + j * 11, 200) + 3 * i;
if any(strcmp(class_name, {'single', 'double'}))
    x = cast(sin(x / 17) * 1000 + x / 3, class_name);
    x(1:7:end) = NaN;
else
    x = cast(x, class_name);
end
end

% Checks FILE's HDU, as written by the call: fitsverify, astropy's values
% and checksums, and the compression astropy finds in its table.
function info = check_written(file, hdu, x, lossless, what)
check_fitsverify(file);
name = sprintf('%s[%d]', file, hdu);
y = pixload(name);
if lossless
    check(same_bits(y, x), '%s: read back otherwise', what);
else
    check(isequal(isnan(y), isnan(x)), '%s: NaN at other pixels (%d of %d)', what, sum(isnan(y(:))), ...
          sum(isnan(x(:))));
    kept = ~isnan(x);
    spread = max(x(kept)) - min(x(kept));
    check(max(abs(double(y(kept)) - double(x(kept)))) < spread / 10, '%s: quantized too far', what);
end
% astropy takes no ZBLANK keyword for null pixels, which CFITSIO's own
% reader (tiles.py) reads as NaN.
astropy = astro_values(file, hdu);
kept = ~isnan(y);
check(isequal(cast(astropy(kept), class(y)), y(kept)), '%s: astropy reads other values', what);
if isfloat(x)
    dtype = struct('single', 'float32', 'double', 'float64').(class(x));
    values_file = [tempname(tempdir(), sprintf('tembra-%d-', getpid())) '.bin'];
    [status, text] = system(sprintf('/usr/bin/python3 "%s" read "%s" %d physical %s "%s"', ...
                                    fullfile(fileparts(mfilename('fullpath')), 'tiles.py'), file, hdu, dtype, ...
                                    values_file));
    check(status == 0, '%s: CFITSIO could not read it: %s', what, text);
    delete(values_file);
    check(jsondecode(text).nulls == sum(isnan(x(:))), '%s: CFITSIO reads %d nulls', what, jsondecode(text).nulls);
end
sums = astro('checksums', file);
check(sums(hdu + 1).held && sums(hdu + 1).checksum == 1 && sums(hdu + 1).datasum == 1, '%s: checksums', what);
info = astro('compression', file, sprintf('%d', hdu));
end

function compression_table(context)
% {request, class, lossless, ZCMPTYPE, ZQUANTIZ, tiles ([] for rows)}. CFITSIO
% names RICE_1 with SUBTRACTIVE_DITHER_2 RICE_ONE, which older readers refuse.
rows = {
    'compress', 'int16', true, 'RICE_1', '', []
    'compress RICE_1 16,8', 'int32', true, 'RICE_1', '', [16 8]
    'compress R', 'uint8', true, 'RICE_1', '', []
    'compress GZIP_1', 'int16', true, 'GZIP_1', '', []
    'compress GZIP_1; q 0', 'double', true, 'GZIP_1', 'NONE', []
    'compress GZIP_2', 'int32', true, 'GZIP_2', '', []
    'compress GZIP_2 20,10; q 0', 'single', true, 'GZIP_2', 'NONE', [20 10]
    'compress HCOMPRESS_1 20,20', 'int16', true, 'HCOMPRESS_1', '', [20 20]
    'compress PLIO_1', 'int16', true, 'PLIO_1', '', []
    'compress RICE_1; q 4', 'single', false, 'RICE_1', 'SUBTRACTIVE_DITHER_1', []
    'compress R 20,20; qz 8', 'single', false, 'RICE_ONE', 'SUBTRACTIVE_DITHER_2', [20 20]
    'compress GZIP_2; q 16', 'double', false, 'GZIP_2', 'SUBTRACTIVE_DITHER_1', []
    'compress HCOMPRESS_1 20,20; q 4', 'single', false, 'HCOMPRESS_1', 'SUBTRACTIVE_DITHER_1', [20 20]
    'compress H 20,20; qz 4', 'single', false, 'HCOMPRESS_1', 'SUBTRACTIVE_DITHER_1', [20 20]
    'compress gzip 20,20', 'uint8', true, 'GZIP_1', '', [20 20]
    };
for r = 1:size(rows, 1)
    [request, class_name, lossless, type, quantize, tiles] = rows{r, :};
    file = fullfile(context.work, sprintf('table_%d.fits', r));
    x = test_image(class_name, 60, 40);
    what = sprintf('%s of %s', request, class_name);
    pixstore([file '[' request ']'], x, struct('OBJECT', 'M31'));
    info = check_written(file, 1, x, lossless, what);
    check(strcmp(info.type, type) && strcmp(info.quantize, quantize), '%s: %s %s', what, info.type, info.quantize);
    if isempty(tiles)
        tiles = [60 1];
    end
    check(isequal(info.tiles(:)', tiles), '%s: tiles %s', what, mat2str(info.tiles(:)'));
    check(info.quantized == ~lossless, '%s: quantized %d', what, info.quantized);
    h = cardload([file '[1]']);
    check(strcmp(h.OBJECT, 'M31') && h.BITPIX == struct('int16', 16, 'int32', 32, 'uint8', 8, ...
          'single', -32, 'double', -64).(class_name), '%s: the header', what);
    % Without a null value CFITSIO would quantize the NaN among the others.
    if ~lossless
        check(sum(isnan(pixload([file '[1]'])(:))) == sum(isnan(x(:))), '%s: null pixels', what);
    end
end
% CFITSIO's PLIO_1 encoder writes each tile into a buffer of four bytes a
% pixel, which a small tile of changing values overruns: refused before
% CFITSIO encodes it, as are values outside 24 bits, while a mask is written.
plio = fullfile(context.work, 'plio.fits');
for data = {int32(magic(6)), int16(-ones(10)), single(ones(10))}
    [message, output] = capture_error(@() pixstore([plio '[compress PLIO_1]'], data{1}));
    check(strcmp(message, 'Could not write the image to the FITS file.') && ...
          strncmp(output, sprintf('15 An error occurred: 413\n'), 25), 'PLIO_1 of %s: %s %s', class(data{1}), ...
          message, output);
    check(~exist(plio, 'file'), 'a refused PLIO_1 image created the file');
end
mask = zeros(300, 200, 'int16');
mask(40:90, 20:150) = 3;
mask(100:280, 1:30) = 5000;
pixstore([plio '[compress PLIO_1]'], mask);
check_written(plio, 1, mask, true, 'a mask by PLIO_1');
% The physical and raw modes: unsigned values and stored integers.
file = fullfile(context.work, 'unsigned.fits');
u = uint16(test_image('int32', 30, 20) * 300);
pixstore([file '[compress R]'], u, 'physical');
check(same_bits(pixload([file '[1]'], 'physical'), u), 'uint16 written physical, compressed');
check(same_bits(astro_values(file, 1), u), 'uint16: astropy');
raw = int16(test_image('int16', 30, 20) - 100);
pixstore(['!' file '[compress GZIP_2]'], raw, struct('BZERO', 1000), 'raw');
check(same_bits(pixload([file '[1]'], 'raw'), raw), 'int16 written raw over a BZERO, compressed');
check_fitsverify(file);
% A quantized tile holds no infinity: Inf become null pixels too.
x = test_image('single', 60, 40);
x(x ~= x) = 0;
x([5 70]) = [Inf -Inf];
pixstore(['!' file '[compress R; q 4]'], x);
y = pixload([file '[1]']);
check(all(isnan(y([5 70]))) && sum(isnan(y(:))) == 2, 'Inf of a quantized image: %d NaN', sum(isnan(y(:))));
% The header's scaling stores the values as it does uncompressed, where
% CFITSIO's compressed writer would store them unscaled.
plain = fullfile(context.work, 'plain.fits');
for h = {struct('BSCALE', 0.5), struct('BZERO', 32768), struct('BSCALE', 2, 'BZERO', -7)}
    pixstore(plain, uint16(magic(8)), h{1});
    pixstore(['!' file '[compress]'], uint16(magic(8)), h{1});
    for mode = {'raw', 'physical'}
        check(same_bits(pixload([file '[1]'], mode{1}), pixload(plain, mode{1})), 'scaled by %s, %s', ...
              strjoin(fieldnames(h{1})', ' '), mode{1});
    end
    check_fitsverify(file);
end
left = dir(fullfile(context.work, '.*tembra*'));
check(isempty(left), '%s left behind', strjoin({left.name}, ', '));
end

function name_forms(context)
x = test_image('int16', 30, 20);
% A new file: an empty primary HDU and the image in extension 1.
for form = {'%s[compress]', '!%s[compress]', '%s[1][compress]', '%s[+][compress]'}
    file = fullfile(context.work, 'new.fits');
    if exist(file, 'file') && form{1}(1) ~= '!'
        delete(file);
    end
    pixstore(sprintf(form{1}, file), x);
    hdus = hduinfo(file);
    check(numel(hdus) == 2 && strcmp(hdus(2).type, 'compressed image') && isempty(hdus(1).size), ...
          '%s: %d HDUs', form{1}, numel(hdus));
    check_written(file, 1, x, true, form{1});
end
% An existing file: appended, and extension 1 replaced by a compressed
% image between the primary HDU and extension 2, whose bytes stay.
file = fullfile(context.work, 'existing.fits');
primary = magic(6);
second = int32(magic(7));
pixstore(file, primary);
pixstore([file '[+]'], single(ones(9)), struct('EXTNAME', 'SCI', 'OBSERVER', 'Hubble'));
pixstore([file '[+]'], second, struct('EXTNAME', 'DQ'));
pixstore([file '[+][compress GZIP_2]'], x);
dq_cards = astro('cards', file, '2');
pixstore([file '[SCI][compress]'], x * 2, struct('MARK', 7));
hdus = hduinfo(file);
check(numel(hdus) == 4 && isequal({hdus.type}, {'image', 'compressed image', 'image', 'compressed image'}), ...
      'the HDUs after the replace: %s', strjoin({hdus.type}, ', '));
check_written(file, 1, x * 2, true, 'extension 1 replaced');
check_written(file, 3, x, true, 'extension 3 appended');
h = cardload([file '[1]']);
check(strcmp(h.EXTNAME, 'SCI') && strcmp(h.OBSERVER, 'Hubble') && h.MARK == 7, 'the keywords of extension 1');
check(isequal(pixload(file), primary) && isequal(pixload([file '[DQ]']), second), 'the other HDUs');
check(isequal(astro('cards', file, '2'), dq_cards), 'the cards of extension 2 after the replace');
check_fitsverify(file);
left = dir(fullfile(context.work, '.*tembra*'));
check(isempty(left), '%s left behind', strjoin({left.name}, ', '));
end

% Writes FILE with astropy: an empty primary HDU and DATA compressed as
% the keyword arguments ARGS say.
function astropy_compressed(file, data, args)
[status, text] = system(sprintf(['/usr/bin/python3 -c "import numpy as np; from astropy.io import fits; ' ...
    'fits.HDUList([fits.PrimaryHDU(), fits.CompImageHDU(np.load(''%s''), name=''IMG'', %s)])' ...
    '.writeto(''%s'', overwrite=True)"'], data, args, file));
check(status == 0, 'astropy could not write %s: %s', file, text);
end

% A numpy file of DTYPE with ROWS x COLUMNS of smooth noise.
function path = numpy_data(context, dtype, rows, columns)
path = fullfile(context.work, [dtype '.npy']);
[status, text] = system(sprintf(['/usr/bin/python3 -c "import numpy as np; r = np.random.default_rng(7); ' ...
    'np.save(''%s'', (r.normal(size=(%d, %d)) * 100 + 500).astype(''%s''))"'], path, columns, rows, dtype));
check(status == 0, 'numpy: %s', text);
end

function same_compression(context)
% {astropy's arguments, dtype, class written, lossless}
rows = {
    'compression_type=''RICE_1'', tile_shape=(10, 20)', 'int16', 'int16', true
    'compression_type=''HCOMPRESS_1'', tile_shape=(16, 16), quantize_level=8, quantize_method=1, dither_seed=77', 'float32', 'single', false
    'compression_type=''GZIP_2'', quantize_level=0', 'float32', 'single', true
    'compression_type=''PLIO_1''', 'int16', 'int16', true
    'compression_type=''RICE_1'', quantize_method=-1, quantize_level=16', 'float32', 'single', false
    };
for r = 1:size(rows, 1)
    [args, dtype, class_name, lossless] = rows{r, :};
    file = fullfile(context.work, sprintf('same_%d.fits', r));
    astropy_compressed(file, numpy_data(context, dtype, 40, 32), args);
    before = astro('compression', file, '1');
    x = test_image(class_name, 40, 32);
    if strcmp(class_name, 'int16')
        x = abs(x);
    end
    pixstore([file '[IMG]'], x);
    after = check_written(file, 1, x, lossless, args);
    % A lossless float image's ZQUANTIZ is NONE to CFITSIO, NO_DITHER to
    % astropy.
    if ~before.quantized
        after.quantize = before.quantize;
    end
    check(isequal(after, before), '%s: compressed as %s %s %d %s, before %s %s %d %s', args, after.type, ...
          after.quantize, after.dither, mat2str(after.tiles(:)'), before.type, before.quantize, before.dither, ...
          mat2str(before.tiles(:)'));
    h = cardload([file '[1]']);
    check(strcmp(h.EXTNAME, 'IMG'), '%s: EXTNAME', args);
end
% A request of the name wins.
pixstore([file '[1][compress GZIP_1 8,8]'], x);
info = check_written(file, 1, x, false, 'a request over a compressed image');
check(strcmp(info.type, 'GZIP_1') && isequal(info.tiles(:)', [8 8]), 'the request: %s', info.type);
end

function boxes(context)
% {request, class}: every lossless compression.
rows = {
    'compress R 16,16', 'int16'
    'compress GZIP_1', 'int32'
    'compress GZIP_2 10,10; q 0', 'single'
    'compress GZIP_1; q 0', 'double'
    'compress PLIO_1', 'uint8'
    'compress HCOMPRESS_1 16,16', 'int16'
    };
for r = 1:size(rows, 1)
    [request, class_name] = rows{r, :};
    file = fullfile(context.work, sprintf('box_%d.fits', r));
    x = test_image(class_name, 50, 40);
    pixstore(file, magic(4));
    pixstore([file '[+][' request ']'], x, struct('EXTNAME', 'IMG'));
    pixstore([file '[+]'], int16(magic(5)));
    box = cast(-ones(7, 5), class_name);
    box(2, 2) = NaN;
    pixstorebox([file '[IMG]'], box, [20 11], struct('MARK', 1));
    x(20:26, 11:15) = box;
    check_written(file, 1, x, true, [request ' with a box']);
    h = cardload([file '[IMG]']);
    check(h.MARK == 1 && strcmp(h.EXTNAME, 'IMG'), '%s: the header after the box', request);
    check(isequal(pixload(file), magic(4)) && isequal(pixload([file '[2]']), int16(magic(5))), ...
          '%s: the other HDUs', request);
end
% Boxes in the modes, through the image's scaling as into an uncompressed
% one; Inf of a lossless float image stay.
file = fullfile(context.work, 'modes.fits');
u = uint16(magic(20) * 100);
pixstore([file '[compress R 8,8]'], u, 'physical');
pixstorebox([file '[1]'], uint16([60000 1; 2 3]), [5 5], 'physical');
u(5:6, 5:6) = [60000 1; 2 3];
check(same_bits(pixload([file '[1]'], 'physical'), u), 'a physical box into a compressed uint16 image');
pixstorebox([file '[1]'], int16([-5 7]), [1 1], 'raw');
raw = pixload([file '[1]'], 'raw');
check(raw(1, 1) == -5 && raw(1, 2) == 7, 'a raw box into a compressed uint16 image');
check_fitsverify(file);
x = single(peaks(30));
x(3) = NaN;
x(4) = Inf;
pixstore(['!' file '[compress G; q 0]'], x);
pixstorebox([file '[1]'], single([NaN 5]), [10 10]);
x(10, 10:11) = [NaN 5];
check(same_bits(pixload([file '[1]']), x), 'a box into a lossless float image holding Inf');
% Quantized floats and HCOMPRESS with a scale change pixels outside the box.
for request = {'compress R; q 4', 'compress HCOMPRESS_1 16,16; s 2'}
    file = fullfile(context.work, 'lossy.fits');
    class_name = 'single';
    if request{1}(10) == 'H'
        class_name = 'int16';
    end
    pixstore(['!' file '[' request{1} ']'], test_image(class_name, 50, 40));
    before = file_bytes(file);
    hint = ['''%s[1]'' selects a tile-compressed image whose pixels are quantized: compressed anew, its tiles ' ...
            'would change pixels outside the box; nothing was written. Write the whole image with pixstore, ' ...
            'which compresses it as before, or write the box into an uncompressed or losslessly compressed HDU.'];
    check_hinted_failure(@() pixstorebox([file '[1]'], ones(2, class_name), [3 3]), ...
                         'Could not write the image to the FITS file.', sprintf('15 An error occurred: 413\n'), ...
                         'pixstorebox', sprintf(hint, file));
    check(isequal(file_bytes(file), before), '%s: the refused box changed the file', request{1});
end
left = dir(fullfile(context.work, '.*tembra*'));
check(isempty(left), '%s left behind', strjoin({left.name}, ', '));
end

function refused_requests(context)
file = fullfile(context.work, 'refused.fits');
pixstore(file, int16(magic(4)));
pixstore([file '[+][compress]'], int16(magic(6)));
before = file_bytes(file);
hint = '''%s'' is not written: the writers write a disk file, or one HDU of it chosen by number or name, and cannot write through %s.';
calls = {
    @() cardstore([file '[1][compress]'], struct('MARK', 1)), 'cardstore', '23', ...
        'the compression request ''[compress]'''
    @() carddrop([file '[1][compress]'], 'MARK'), 'carddrop', '16', 'the compression request ''[compress]'''
    @() pixstorebox([file '[1][compress]'], int16(1), [1 1]), 'pixstorebox', '23', ...
        'the compression request ''[compress]'''
    @() pixstore([file '[compress]'], int16(1)), 'pixstore', '23', ...
        ['a compression request into the primary HDU, which holds no tile-compressed image ' ...
         '(''[+][compress]'' appends one as an extension)']
    @() pixstore([file '[1][compress NOPE]'], int16(1)), 'pixstore', '23', ...
        'the compression request ''[compress NOPE]'', which CFITSIO does not take'
    @() pixstore([file '[1][compress R; q x]'], int16(1)), 'pixstore', '23', ...
        'the compression request ''[compress R; q x]'', which CFITSIO does not take'
    };
names = {[file '[1][compress]'], [file '[1][compress]'], [file '[1][compress]'], [file '[compress]'], ...
         [file '[1][compress NOPE]'], [file '[1][compress R; q x]']};
for c = 1:size(calls, 1)
    lastwarn('', '');
    [~, output] = capture_error(calls{c, 1});
    check(strncmp(output, [calls{c, 3} ' An error occurred: '], 20), '%s: printed %s', calls{c, 2}, output);
    [text, identifier] = lastwarn();
    check(strcmp(identifier, 'tembra:unwritableName') && ...
          strcmp(text, [calls{c, 2} ': ' sprintf(hint, names{c}, calls{c, 4})]), ...
          '%s: hint %s: %s', calls{c, 2}, identifier, text);
    check(isequal(file_bytes(file), before), '%s changed the file', calls{c, 2});
end
missing = fullfile(context.work, 'missing.fits');
capture_error(@() pixstore([missing '[compress NOPE]'], int16(1)));
check(~exist(missing, 'file'), 'a refused request created the file');
% CFITSIO cannot tile an image without pixels.
for name = {[missing '[compress]'], [file '[1]']}
    [message, output] = capture_error(@() pixstore(name{1}, zeros(0, 3, 'int16')));
    check(strcmp(message, 'Could not create an image within the FITS file.') && ...
          strncmp(output, sprintf('21 An error occurred: 413\n'), 25), '%s: %s %s', name{1}, message, output);
end
check(~exist(missing, 'file') && isequal(file_bytes(file), before), 'an empty array changed a file');
% A table that grows as its tiles are written cannot replace an HDU in
% place: a file of two links, which a rename would split, is refused.
linked = fullfile(context.work, 'linked.fits');
pixstore(linked, magic(4));
pixstore([linked '[+]'], int16(magic(6)));
system(sprintf('ln -f "%s" "%s.link"', linked, linked));
kept = file_bytes(linked);
[~, output] = capture_error(@() pixstore([linked '[1][compress]'], int16(1)));
check(strncmp(output, sprintf('23 An error occurred: 104\n'), 25), 'a compressed write into a file of two links: %s', ...
      output);
check(isequal(file_bytes(linked), kept), 'the file of two links was changed');
tabled = fullfile(context.work, 'table.fits');
% A table is not replaced by an image.
[status, text] = system(sprintf(['/usr/bin/python3 -c "import numpy as np; from astropy.io import fits; ' ...
    'fits.HDUList([fits.PrimaryHDU(), fits.BinTableHDU.from_columns([fits.Column(name=''A'', format=''J'', ' ...
    'array=np.arange(3))])]).writeto(''%s'', overwrite=True)"'], tabled));
check(status == 0, 'astropy: %s', text);
table = file_bytes(tabled);
[~, output] = capture_error(@() pixstore([tabled '[1][compress]'], int16(1)));
check(strncmp(output, sprintf('23 An error occurred: 233\n'), 25), 'a compressed image over a table: %s', output);
check(isequal(file_bytes(tabled), table), 'the table was changed');
end

function header_writes(context)
file = fullfile(context.work, 'header.fits');
x = test_image('single', 40, 30);
pixstore([file '[compress R; q 4]'], x);
pixels = pixload([file '[1]']);
cardstore([file '[1]'], struct('MARK', 1, 'OBJECT', 'M31'));
carddrop([file '[1]'], 'OBJECT');
check(same_bits(pixload([file '[1]']), pixels), 'the pixels after cardstore and carddrop');
h = cardload([file '[1]']);
check(h.MARK == 1 && ~isfield(h, 'OBJECT'), 'the header after cardstore and carddrop');
check_fitsverify(file);
end
