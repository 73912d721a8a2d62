function bench(data, tools, reps)
% Runs every benchmark case REPS times after a warm-up and prints a table of
% medians and ratios. DATA holds the images and headers (make_data.py),
% TOOLS the CFITSIO floor program and the host-floor module.
addpath(tools);
fits_peer = ~isempty(ver('fits'));
if fits_peer
    pkg load fits
end
floor_program = fullfile(tools, 'cfitsio_floor');
python = '/usr/bin/python3';
astropy = fullfile(fileparts(mfilename('fullpath')), 'astropy_bench.py');
scratch = fullfile(data, 'scratch');
if ~exist(scratch, 'dir')
    mkdir(scratch);
end
rows = {};

fprintf('Reading whole images (medians of %d runs, seconds)\n', reps);
classes = {'double', 'single', 'int16', 'uint8'};
for c = 1:numel(classes)
    for size_name = {'128', '512'}
        name = sprintf('%s_%s', classes{c}, size_name{1});
        file = fullfile(data, [name '.fits']);
        dims = size(pixload(file));
        bytes = prod(dims) * bytes_per(classes{c});
        ours = median_time(@() pixload(file), reps);
        host = median_time(@() host_floor(classes{c}, dims), reps);
        cfitsio = external_time(sprintf('"%s" read "%s" %d', floor_program, file, reps));
        subset = external_time(sprintf('"%s" readsubset "%s" %d', floor_program, file, reps));
        astro = external_time(sprintf('%s "%s" getdata "%s" %d', python, astropy, file, reps));
        peer = NaN;
        if fits_peer
            peer = median_time(@() read_fits_image(file), max(1, floor(reps / 2)));
        end
        rows(end + 1, :) = {['pixload ' name], ours, ours / (host + cfitsio), ...
                            sprintf('host %.3f + CFITSIO %.3f (subset reader %.3f); %.0f MB/s; octave-fits %.3f, astropy %.3f', ...
                                    host, cfitsio, subset, bytes / ours / 1e6, peer, astro)}; %#ok<AGROW>
        print_row(rows(end, :));
    end
end

fprintf('\nReading boxes\n');
file = fullfile(data, 'double_512.fits');
whole = median_time(@() pixload(file), reps);
cases = {
    'pixloadbox 64x64 of double_512', [4000 4000], [4063 4063]
    'pixloadbox one row of double_512', [1 4000], [8192 4000]
    'pixloadbox one column of double_512', [4000 1], [4000 8192]
    };
for k = 1:size(cases, 1)
    t = median_time(@() pixloadbox(file, cases{k, 2}, cases{k, 3}), reps);
    rows(end + 1, :) = {cases{k, 1}, t, t / whole, sprintf('ratio to whole pixload %.3f s', whole)}; %#ok<AGROW>
    print_row(rows(end, :));
end
cube = fullfile(data, 'cube_512.fits');
cube_whole = median_time(@() pixload(cube), reps);
t = median_time(@() pixloadbox(cube, [1 1 32], [2048 2048 32]), reps);
rows(end + 1, :) = {'pixloadbox one plane of cube_512', t, t / cube_whole, ...
                    sprintf('ratio to whole pixload %.3f s (1/64 of the cube)', cube_whole)};
print_row(rows(end, :));

fprintf('\nWriting whole images\n');
for c = 1:numel(classes)
    source = fullfile(data, [classes{c} '_128.fits']);
    x = pixload(source);
    if strcmp(classes{c}, 'int16')
        x = int16(x);
    end
    target = fullfile(scratch, 'written.fits');
    new_file = median_time(@() pixstore(target, x), reps, @() delete_if_there(target));
    same = median_time(@() pixstore(target, x), reps);
    other = median_time(@() pixstore(target, x), reps, @() pixstore(target, zeros(100, 100, 'int16')));
    host = median_time(@() host_floor(x), reps);
    cfitsio = external_time(sprintf('"%s" write "%s" %d "%s"', floor_program, fullfile(scratch, 'floor.fits'), reps, source));
    peer = NaN;
    if fits_peer
        % save_fits_image does not replace an existing file.
        peer_file = fullfile(scratch, 'peer.fits');
        peer = median_time(@() save_fits_image(peer_file, x), max(1, floor(reps / 2)), @() delete_if_there(peer_file));
    end
    rows(end + 1, :) = {['pixstore new ' classes{c} '_128'], new_file, new_file / (host + cfitsio), ...
                        sprintf('host %.3f + CFITSIO write %.3f; over same size %.3f, over other size %.3f; octave-fits %.3f', ...
                                host, cfitsio, same, other, peer)}; %#ok<AGROW>
    print_row(rows(end, :));
end

fprintf('\nWriting boxes\n');
small = fullfile(scratch, 'box_small.fits');
large = fullfile(scratch, 'box_large.fits');
copyfile(fullfile(data, 'double_128.fits'), small);
copyfile(fullfile(data, 'double_512.fits'), large);
block = rand(64);
t_small = median_time(@() pixstorebox(small, block, [100 100]), reps);
t_large = median_time(@() pixstorebox(large, block, [100 100]), reps);
rows(end + 1, :) = {'pixstorebox 64x64 into double_512', t_large, t_large / t_small, ...
                    sprintf('ratio to the same box into double_128 (%.4f s)', t_small)};
print_row(rows(end, :));

fprintf('\nHeaders\n');
for cards = [10 500 5000]
    file = fullfile(data, sprintf('header_%d.fits', cards));
    ours = median_time(@() cardload(file), reps);
    astro = external_time(sprintf('%s "%s" getheader "%s" %d', python, astropy, file, reps));
    rows(end + 1, :) = {sprintf('cardload %d cards', cards), ours, ours / astro, sprintf('astropy getheader %.4f s', astro)}; %#ok<AGROW>
    print_row(rows(end, :));
end
fields = struct();
for k = 0:499
    fields.(sprintf('FIELD%03d', k)) = k * 1.5;
end
file = fullfile(scratch, 'fields.fits');
copyfile(fullfile(data, 'header_10.fits'), file);
ours = median_time(@() cardstore(file, fields), reps);
peer_file = fullfile(scratch, 'fields_astropy.fits');
copyfile(fullfile(data, 'header_10.fits'), peer_file);
astro = external_time(sprintf('%s "%s" setheader "%s" %d 500', python, astropy, peer_file, reps));
rows(end + 1, :) = {'cardstore 500 fields', ours, ours / astro, sprintf('astropy, the same 500 keywords %.4f s', astro)};
print_row(rows(end, :));
end

function delete_if_there(file)
if exist(file, 'file')
    delete(file);
end
end

% Median time of REPS calls after a warm-up; SETUP, when given, runs before
% each call outside the timing.
function t = median_time(call, reps, setup)
if nargin < 3
    setup = @() [];
end
setup();
call();
times = zeros(1, reps);
for k = 1:reps
    setup();
    started = tic();
    call();
    times(k) = toc(started);
end
t = median(times);
end

function t = external_time(command)
[status, text] = system(command);
if status ~= 0
    error('bench: %s failed: %s', command, text);
end
t = str2double(text);
end

function n = bytes_per(class_name)
n = numel(typecast(cast(0, class_name), 'uint8'));
end

function print_row(row)
fprintf('  %-40s %9.4f  ratio %7.4f  %s\n', row{:});
end
