function bench(data, tools, reps, builds, only)
% Runs every benchmark case REPS times after a warm-up and prints a table of
% medians and ratios. DATA holds the images and headers (make_data.py),
% TOOLS the floors program and the host-floor module. BUILDS is a cell array
% of {label, module folder} rows: each build's modules are measured in turn
% on every case, and a row of a later build also shows its ratio to the
% first build's time. ONLY 'modes' runs the rows of the value modes alone,
% which need only the images int16_128, uint16_128 and scaled16_128; ONLY
% 'floors' the reads that have a C floor doing the same work, and the
% listing of 100 HDUs against CFITSIO's.
addpath(tools);
fits_peer = ~isempty(ver('fits'));
if fits_peer
    pkg load fits
end
floors = fullfile(tools, 'floors');
python = '/usr/bin/python3';
peers = fullfile(fileparts(mfilename('fullpath')), 'python_peers.py');
% The threads of tembra's reader, and of the threaded floors.
threads = min(8, nproc());
scratch = fullfile(data, 'scratch');
if ~exist(scratch, 'dir')
    mkdir(scratch);
end
listed = builds';
fprintf('Builds:%s; %d cores\n', sprintf(' %s (%s)', listed{:}), nproc());
fprintf('Data folder %s on %s; /dev/shm on %s. Every file is read once before its timed runs (page cache warm).\n', ...
        data, file_system(data), file_system('/dev/shm'));
if nargin > 4 && strcmp(only, 'modes')
    value_modes(data, scratch, builds, reps, python, peers, fits_peer);
    return;
end
if nargin > 4 && strcmp(only, 'floors')
    read_floors(data, floors, builds, reps, threads);
    return;
end

fprintf('\nReading whole images (medians of %d runs, seconds; ratio to the C floor with huge pages, as tembra reads)\n', reps);
classes = {'double', 'single', 'int16', 'uint8'};
bitpix = [-64 -32 16 8];
for c = 1:numel(classes)
    for size_name = {'128', '512'}
        name = sprintf('%s_%s', classes{c}, size_name{1});
        file = fullfile(data, [name '.fits']);
        ours = per_build(builds, @() pixload(file), reps, 1);
        dims = size(pixload(file));
        pread_one = external_time(sprintf('"%s" pread "%s" %d 1', floors, file, reps));
        pread_many = external_time(sprintf('"%s" pread "%s" %d %d', floors, file, reps, threads));
        pread_huge = external_time(sprintf('"%s" pread "%s" %d %d huge', floors, file, reps, threads));
        cfitsio = external_time(sprintf('"%s" read "%s" %d', floors, file, reps));
        subset = external_time(sprintf('"%s" box "%s" %d %s %s', floors, file, reps, pixel_list(ones(size(dims))), ...
                                       pixel_list(dims)));
        host = median_time(@() host_floor(classes{c}, dims), reps, 1);
        astro = external_time(sprintf('%s "%s" getdata-read "%s" %d', python, peers, file, reps));
        astro_map = external_time(sprintf('%s "%s" getdata "%s" %d', python, peers, file, reps));
        peer = NaN;
        if fits_peer
            peer = median_time(@() read_fits_image(file), max(1, floor(reps / 2)), 1);
        end
        print_rows(['pixload ' name], builds, ours, pread_huge, ...
                   sprintf(['C floor %.3f (1 thread) %.3f (%d threads) %.3f (%d threads, huge pages); ' ...
                            'CFITSIO %.3f (subset reader %.3f); MEX hand-back %.3f; astropy getdata memmap=False %.3f ' ...
                            '(file byte order), default getdata %.4f (mapped, unread); octave-fits %.3f (double)'], ...
                           pread_one, pread_many, threads, pread_huge, threads, cfitsio, subset, host, astro, ...
                           astro_map, peer), {'astropy', astro});
    end
end

fprintf('\nReading boxes (ratio to C: open, ffgsv of the box into memory from malloc, close)\n');
file = fullfile(data, 'double_512.fits');
cube = fullfile(data, 'cube_512.fits');
cases = {
    'pixloadbox 64x64 of double_512', file, [4000 4000], [4063 4063]
    'pixloadbox one row of double_512', file, [1 4000], [8192 4000]
    'pixloadbox one column of double_512', file, [4000 1], [4000 8192]
    'pixloadbox one plane of cube_512', cube, [1 1 32], [2048 2048 32]
    };
for k = 1:size(cases, 1)
    [name, box_file, first, last] = cases{k, :};
    t = per_build(builds, @() pixloadbox(box_file, first, last), reps, 1);
    cfitsio = external_time(sprintf('"%s" box "%s" %d %s %s', floors, box_file, reps, pixel_list(first), ...
                                    pixel_list(last)));
    % fitsio's slices are numpy's: the last axis first, from 0, the end excluded.
    box_slice = strjoin(arrayfun(@(a, b) sprintf('%d:%d', a - 1, b), fliplr(first), fliplr(last), ...
                                 'UniformOutput', false), ',');
    peer = external_time(sprintf('%s "%s" fitsio-box "%s" %d %s', python, peers, box_file, reps, box_slice));
    box_floor = external_time(sprintf('"%s" boxpread "%s" %d %s %s %d', floors, box_file, reps, pixel_list(first), ...
                                  pixel_list(last), threads));
    view = external_time(sprintf('%s "%s" section "%s" %d %s', python, peers, box_file, reps, box_slice));
    values = external_time(sprintf('%s "%s" section-values "%s" %d %s', python, peers, box_file, reps, box_slice));
    print_rows(name, builds, t, cfitsio, ...
               sprintf(['ratio to C pread of its runs and swap %s; C ffgsv %.5f; pread %.5f; fitsio slice %.5f; ' ...
                        'astropy section %.5f (a view of the mapped file, unread), as native values %.5f'], ...
                       strjoin(arrayfun(@(r) sprintf('%.2f', r), t / box_floor, 'UniformOutput', false), ' / '), ...
                       cfitsio, box_floor, peer, view, values), ...
               {'fitsio', peer});
end

fprintf(['\nWriting whole images (ratio to MEX hand-in + C floor: a new file written on %d threads and synced; ' ...
         'over a file, a copy of its header beside it, written the same way, synced and renamed over it)\n'], threads);
target = fullfile(scratch, 'written.fits');
floor_file = fullfile(scratch, 'floor.fits');
for c = 1:numel(classes)
    source = fullfile(data, [classes{c} '_128.fits']);
    x = pixload(source);
    new_file = per_build(builds, @() pixstore(target, x), reps, 0, @() delete_if_there(target));
    same = per_build(builds, @() pixstore(target, x), reps, 0);
    other = per_build(builds, @() pixstore(target, x), reps, 0, @() pixstore(target, zeros(100, 100, 'int16')));
    host = median_time(@() host_floor(x), reps, 0);
    stored = external_time(sprintf('"%s" store "%s" %d "%s" %d', floors, floor_file, reps, source, threads));
    replaced = external_time(sprintf('"%s" replace "%s" %d "%s" %d', floors, floor_file, reps, source, threads));
    cfitsio = external_time(sprintf('"%s" write "%s" %d "%s"', floors, floor_file, reps, source));
    cfitsio_synced = external_time(sprintf('"%s" sync "%s" %d "%s"', floors, floor_file, reps, source));
    astro = external_time(sprintf('%s "%s" writeto "%s" %d "%s"', python, peers, floor_file, reps, source));
    delete_if_there(floor_file);
    peer = NaN;
    if fits_peer
        % save_fits_image does not replace an existing file, and writes
        % BITPIX -64 unless told the class's.
        peer_file = fullfile(scratch, 'peer.fits');
        peer = median_time(@() save_fits_image(peer_file, x, bitpix(c)), max(1, floor(reps / 2)), 0, ...
                           @() delete_if_there(peer_file));
    end
    print_rows(['pixstore new ' classes{c} '_128'], builds, new_file, host + stored, ...
               sprintf(['MEX hand-in %.3f + C threaded write and fsync %.3f; CFITSIO write %.3f, and fsync %.3f; ' ...
                        'unsynced: astropy writeto %.3f, octave-fits %.3f (the class''s BITPIX)'], host, stored, cfitsio, cfitsio_synced, ...
                       astro, peer), {'astropy', astro});
    print_rows(['pixstore over same size ' classes{c} '_128'], builds, same, host + replaced, ...
               sprintf('C copy, threaded write, fsync and rename %.3f', replaced));
    print_rows(['pixstore over other size ' classes{c} '_128'], builds, other, host + replaced, ...
               'the floor replaces a file of the same size');
end

% Writes of 32 MB or less that wait for the disk vary most from run to run;
% they are cheap enough for three times the runs.
small_reps = 3 * reps;
fprintf('\nReplacing an image (medians of %d runs; ratio to MEX hand-in + C copy, write, fsync and rename over the file)\n', ...
        small_reps);
% pixstore over an existing image of the same size writes a copy beside it,
% syncs the copy and its folder and renames it over the file; the floor
% does the same with pwrite. Also shown: the write that is not crash-safe,
% CFITSIO writing the pixels over the file's own, and CFITSIO writing a new
% file with fsync of it and of its folder.
folders = {scratch, 'data folder'};
if exist('/dev/shm', 'dir')
    folders(end + 1, :) = {fullfile('/dev/shm', sprintf('tembra-bench-%d', getpid())), '/dev/shm'};
end
for f = 1:size(folders, 1)
    if ~exist(folders{f, 1}, 'dir')
        mkdir(folders{f, 1});
    end
    synced_file = fullfile(folders{f, 1}, 'synced.fits');
    for side = [128 2048]
        x = rand(side);
        target = fullfile(folders{f, 1}, sprintf('replaced_%d.fits', side));
        pixstore(target, x);
        t = per_build(builds, @() pixstore(target, x), small_reps, 0);
        host = median_time(@() host_floor(x), small_reps, 0);
        in_place = external_time(sprintf('"%s" overwrite "%s" %d', floors, target, small_reps));
        synced = external_time(sprintf('"%s" sync "%s" %d "%s"', floors, synced_file, small_reps, target));
        % One thread below 8 MB, as tembra's reader.
        replaced = external_time(sprintf('"%s" replace "%s" %d "%s" %d', floors, target, small_reps, target, ...
                                         1 + (threads - 1) * (side * side * 8 >= 8 * 2^20)));
        print_rows(sprintf('pixstore over %dx%d double, %s', side, side, folders{f, 2}), builds, t, host + replaced, ...
                   sprintf(['MEX hand-in %.4f + C copy, write, fsync, rename %.4f; unsynced CFITSIO in place %.4f; ' ...
                            'CFITSIO new file and fsync %.4f'], host, replaced, in_place, synced));
        % A new file of the same image, against the peers, which sync
        % nothing: on tmpfs a sync costs nothing either.
        t = per_build(builds, @() pixstore(target, x), small_reps, 0, @() delete_if_there(target));
        stored = external_time(sprintf('"%s" store "%s" %d "%s" %d', floors, synced_file, small_reps, target, ...
                                       1 + (threads - 1) * (side * side * 8 >= 8 * 2^20)));
        written = fullfile(folders{f, 1}, 'peer.fits');
        peer = external_time(sprintf('%s "%s" fitsio-write "%s" %d "%s"', python, peers, written, small_reps, target));
        astro = external_time(sprintf('%s "%s" writeto "%s" %d "%s"', python, peers, written, small_reps, target));
        delete_if_there(written);
        print_rows(sprintf('pixstore new %dx%d double, %s', side, side, folders{f, 2}), builds, t, host + stored, ...
                   sprintf(['MEX hand-in %.4f + C write and fsync %.4f; unsynced: fitsio write %.4f, ' ...
                            'astropy writeto %.4f'], host, stored, peer, astro), {'fitsio', peer});
        delete(target);
    end
    delete(synced_file);
end
if size(folders, 1) > 1
    rmdir(folders{2, 1});
end

fprintf('\nWriting boxes (medians of %d runs; ratio to the same box into double_128)\n', small_reps);
small = fullfile(scratch, 'box_small.fits');
large = fullfile(scratch, 'box_large.fits');
copyfile(fullfile(data, 'double_128.fits'), small);
copyfile(fullfile(data, 'double_512.fits'), large);
block = rand(64);
t_small = per_build(builds, @() pixstorebox(small, block, [100 100]), small_reps, 0);
t_large = per_build(builds, @() pixstorebox(large, block, [100 100]), small_reps, 0);
print_rows('pixstorebox 64x64 into double_512', builds, t_large, t_small, ...
           ['into double_128 ' times_text(t_small, '%.4f')]);
delete(large);

fprintf(['\nWriting a box in place (medians of %d runs; ratio to C doing the journal''s work: the old header and rows to a journal, ' ...
         'fsync, the new rows, fsync, the journal removed)\n'], small_reps);
wide = rand(1000);
t = per_build(builds, @() pixstorebox(small, wide, [100 100]), small_reps, 0);
journalled = external_time(sprintf('"%s" journal "%s" %d 100,100 1000,1000', floors, small, small_reps));
print_rows('pixstorebox 1000x1000 into double_128', builds, t, journalled, sprintf('C journalled write %.4f', journalled));
delete(small);

fprintf('\nListing HDUs (ratio to astropy)\n');
file = fullfile(data, 'hdus_100.fits');
ours = per_build(builds, @() hduinfo(file), reps, 1);
astro = external_time(sprintf('%s "%s" info "%s" %d', python, peers, file, reps));
peer = external_time(sprintf('%s "%s" fitsio-info "%s" %d', python, peers, file, reps));
print_rows('hduinfo of 100 HDUs', builds, ours, astro, ...
           sprintf('astropy fits.info(output=False) %.4f; fitsio listing %.4f', astro, peer), {'fitsio', peer});

fprintf('\nHeaders (ratio to astropy)\n');
for cards = [10 500 5000]
    file = fullfile(data, sprintf('header_%d.fits', cards));
    ours = per_build(builds, @() cardload(file), reps, 1);
    astro = external_time(sprintf('%s "%s" getheader "%s" %d', python, peers, file, reps));
    print_rows(sprintf('cardload %d cards', cards), builds, ours, astro, sprintf('astropy getheader %.4f', astro));
end
fields = struct();
for k = 0:499
    fields.(sprintf('FIELD%03d', k)) = k * 1.5;
end
% A fresh copy before each run makes the 500 fields new keywords; without
% one, every run after the first updates them.
template = fullfile(data, 'header_10.fits');
file = fullfile(scratch, 'fields.fits');
peer_file = fullfile(scratch, 'fields_astropy.fits');
ours = per_build(builds, @() cardstore(file, fields), reps, 0, @() copyfile(template, file));
astro = external_time(sprintf('%s "%s" setheader "%s" %d 500 "%s"', python, peers, peer_file, reps, template));
print_rows('cardstore 500 new fields', builds, ours, astro, sprintf('astropy, the same 500 keywords %.4f', astro));
ours = per_build(builds, @() cardstore(file, fields), reps, 0);
astro = external_time(sprintf('%s "%s" setheader "%s" %d 500', python, peers, peer_file, reps));
print_rows('cardstore 500 existing fields', builds, ours, astro, sprintf('astropy, the same 500 keywords %.4f', astro));
value_modes(data, scratch, builds, reps, python, peers, fits_peer);
end

% The physical and raw modes on images that scale the stored values of
% int16_128: a read in a mode against the default read of those stored
% values, and a physical write of uint16 against the write of int16 of the
% same size.
function value_modes(data, scratch, builds, reps, python, peers, fits_peer)
fprintf('\nValue modes (ratio to the default pixload of int16_128, the same stored values)\n');
plain = fullfile(data, 'int16_128.fits');
default_read = per_build(builds, @() pixload(plain), reps, 1);
% The default read of the scaled image truncates, and warns each time.
warning('off', 'tembra:physicalValues');
for name = {'uint16_128', 'scaled16_128'}
    file = fullfile(data, [name{1} '.fits']);
    astro = external_time(sprintf('%s "%s" getdata "%s" %d', python, peers, file, reps));
    peer = NaN;
    if fits_peer
        peer = median_time(@() read_fits_image(file), max(1, floor(reps / 2)), 1);
    end
    for mode = {'physical', 'raw'}
        t = per_build(builds, @() pixload(file, mode{1}), reps, 1);
        print_rows(sprintf('pixload %s %s', name{1}, mode{1}), builds, t, default_read, ...
                   sprintf('default read of int16_128 %s; astropy getdata (scales) %.3f, octave-fits (double) %.3f', ...
                           times_text(default_read, '%.3f'), astro, peer));
    end
    if strcmp(name{1}, 'scaled16_128')
        t = per_build(builds, @() pixload(file), reps, 1);
        print_rows(sprintf('pixload %s default', name{1}), builds, t, default_read, 'truncated to int16');
    end
end
warning('on', 'tembra:physicalValues');
t = per_build(builds, @() pixloadbox(fullfile(data, 'uint16_128.fits'), [1 1], [8192 4096], 'physical'), reps, 1);
half = per_build(builds, @() pixloadbox(plain, [1 1], [8192 4096]), reps, 1);
print_rows('pixloadbox half of uint16_128 physical', builds, t, half, ['half of int16_128 ' times_text(half, '%.3f')]);

fprintf('\nValue modes, writing (ratio to pixstore of int16 of the same size, new file)\n');
signed = pixload(plain);
unsigned = uint16(int32(signed) + 32768);
target = fullfile(scratch, 'modes.fits');
int16_write = per_build(builds, @() pixstore(target, signed), reps, 0, @() delete_if_there(target));
uint16_write = per_build(builds, @() pixstore(target, unsigned, 'physical'), reps, 0, @() delete_if_there(target));
print_rows('pixstore new uint16 physical, 128 MB', builds, uint16_write, int16_write, ...
           ['int16 ' times_text(int16_write, '%.3f')]);
end

% The reads whose C floor does their very work, each against it: pixload of
% the 512 MB images against pread and the byte swap on the reader's threads
% into huge pages, the 'physical' reads of the unsigned and the scaled
% image against the same (scaled into single by the floor for the scaled
% one), and hduinfo of 100 HDUs against CFITSIO's listing of them. Other
% work on the machine moves memory-bound figures by tens of percent from
% one second to the next: each row takes turns between the builds and its
% floor for ROUNDS rounds (environment, default 5), in an order that turns
% round by round, and shows the medians over the rounds.
function read_floors(data, floors, builds, reps, threads)
rounds = str2double(getenv('ROUNDS'));
if isnan(rounds)
    rounds = 5;
end
fprintf(['\nReads at their floor (the median over %d rounds of the medians of %d runs, seconds; ratio to the C floor ' ...
         'of the same work in the same rounds)\n'], rounds, reps);
for name = {'double_512', 'single_512', 'int16_512', 'uint8_512'}
    file = fullfile(data, [name{1} '.fits']);
    [t, huge] = in_turns(rounds, builds, @() pixload(file), reps, ...
                         sprintf('"%s" pread "%s" %d %d huge', floors, file, reps, threads));
    print_rows(['pixload ' name{1}], builds, t, huge, sprintf('C pread and swap, %d threads, huge pages %.4f', ...
                                                               threads, huge));
end
% The floor reads int16_128, the same data unit without BZERO.
file = fullfile(data, 'uint16_128.fits');
[t, huge] = in_turns(rounds, builds, @() pixload(file, 'physical'), reps, ...
                     sprintf('"%s" pread "%s" %d %d huge', floors, fullfile(data, 'int16_128.fits'), reps, threads));
print_rows('pixload uint16_128 physical', builds, t, huge, sprintf('C pread and swap of int16_128 %.4f', huge));
file = fullfile(data, 'scaled16_128.fits');
[t, scaled] = in_turns(rounds, builds, @() pixload(file, 'physical'), reps, ...
                       sprintf('"%s" scale "%s" %d %d', floors, file, reps, threads));
print_rows('pixload scaled16_128 physical', builds, t, scaled, sprintf('C pread, swap and scale to single %.4f', scaled));
file = fullfile(data, 'hdus_100.fits');
small_reps = 5 * reps;
[t, listed] = in_turns(rounds, builds, @() hduinfo(file), small_reps, ...
                       sprintf('"%s" list "%s" %d', floors, file, small_reps));
walked = external_time(sprintf('"%s" list "%s" %d walk', floors, file, small_reps));
print_rows('hduinfo of 100 HDUs', builds, t, listed, ...
           sprintf(['CFITSIO listing (count, then each HDU) %.5f (%d runs); ratio to its walk without the count ' ...
                    '(%.5f) %s'], listed, small_reps, walked, ...
                   strjoin(arrayfun(@(r) sprintf('%.2f', r), t / walked, 'UniformOutput', false), ' / ')));
end

% CALL with each build and the floor COMMAND in turn for ROUNDS rounds, each
% round starting one further along (what runs right after another's
% memory was freed pays for it): the medians over the rounds of each one's
% median time of REPS runs.
function [times, floor_time] = in_turns(rounds, builds, call, reps, command)
count = size(builds, 1);
all_times = zeros(rounds, count + 1);
for r = 1:rounds
    for k = circshift(1:count + 1, [0, 1 - r])
        if k > count
            all_times(r, k) = external_time(command);
        else
            use_build(builds, k);
            all_times(r, k) = median_time(call, reps, 1);
        end
    end
end
use_build(builds, 1);
times = median(all_times(:, 1:count), 1);
floor_time = median(all_times(:, end));
end

function delete_if_there(file)
if exist(file, 'file')
    delete(file);
end
end

% Puts build K's modules first on the path, alone among the builds.
function use_build(builds, k)
for j = 1:size(builds, 1)
    if any(strcmp(strsplit(path(), pathsep()), builds{j, 2}))
        rmpath(builds{j, 2});
    end
end
addpath(builds{k, 2});
clear cardload cardstore carddrop hduinfo pixload pixloadbox pixstore pixstorebox
end

% The median time of CALL with each build in turn, first build first.
function times = per_build(builds, call, reps, results, setup)
if nargin < 5
    setup = @() [];
end
times = zeros(1, size(builds, 1));
for k = 1:size(builds, 1)
    use_build(builds, k);
    times(k) = median_time(call, reps, results, setup);
end
use_build(builds, 1);
end

% Median time of REPS calls after a warm-up. RESULTS is the number of results
% CALL returns; they are freed outside the timing. SETUP, when given, runs
% before each call outside the timing.
function t = median_time(call, reps, results, setup)
if nargin < 4
    setup = @() [];
end
out = cell(1, results);
setup();
[out{:}] = call();
times = zeros(1, reps);
for k = 1:reps
    out = cell(1, results);
    setup();
    started = tic();
    [out{:}] = call();
    times(k) = toc(started);
end
t = median(times);
end

% The times of the builds, first build first, as one text.
function text = times_text(times, format)
text = [strjoin(arrayfun(@(t) sprintf(format, t), times, 'UniformOutput', false), ' / ') ' s'];
end

% A pixel's coordinates as the floors program takes them: 1,1,32.
function text = pixel_list(pixel)
text = strjoin(arrayfun(@(v) sprintf('%d', v), pixel, 'UniformOutput', false), ',');
end

% The type of the file system holding PATH, as df -T names it.
function type = file_system(path)
[status, type] = system(sprintf('df --output=fstype "%s" | tail -n 1', path));
type = strtrim(type);
if status ~= 0
    type = 'unknown';
end
end

function t = external_time(command)
[status, text] = system(command);
if status ~= 0
    error('bench: %s failed: %s', command, text);
end
t = str2double(text);
end

% One row per build: its time, its ratio to REFERENCE (one value, or one per
% build) and DETAIL; a later build's row also shows its ratio to the first.
% PEER, when given, is {label, seconds}: the row shows its ratio to that too.
function print_rows(name, builds, times, reference, detail, peer)
if isscalar(reference)
    reference = repmat(reference, size(times));
end
for k = 1:numel(times)
    notes = {detail};
    if k > 1
        notes = {sprintf('%.2fx %s', times(k) / times(1), builds{1, 1}), detail};
    end
    if nargin > 5
        notes = [{sprintf('%.2fx %s', times(k) / peer{2}, peer{1})}, notes];
    end
    notes = strjoin(notes(~cellfun(@isempty, notes)), '; ');
    line = sprintf('  %-48s %9.4f  ratio %7.4f  %s', sprintf('%s [%s]', name, builds{k, 1}), ...
                   times(k), times(k) / reference(k), notes);
    fprintf('%s\n', deblank(line));
end
end
