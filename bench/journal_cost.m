function journal_cost(before, after, scratch, reps)
% What the journal of the writes in place costs: the same writes with the
% modules of BEFORE (a build without the journal) and AFTER, in turn in one
% Octave process, in SCRATCH and in /dev/shm, REPS calls each after a
% warm-up. Prints the median of each and the ratio AFTER / BEFORE.
% usage: octave-cli --eval "addpath('bench'); journal_cost('OLD/oct', 'build/oct', '/tmp/j', 21)"
builds = {before, after};
folders = {scratch};
if exist('/dev/shm', 'dir')
    folders{end + 1} = fullfile('/dev/shm', sprintf('tembra-journal-%d', getpid()));
end
fprintf('%-52s %10s %10s %7s\n', 'write', 'before', 'after', 'ratio');
for f = 1:numel(folders)
    if ~exist(folders{f}, 'dir')
        mkdir(folders{f});
    end
    image = fullfile(folders{f}, 'image.fits');
    use(builds{2});
    pixstore(image, rand(4096, 4096), struct('MARK', 1));
    block = rand(64);
    wide = rand(1000);
    calls = {
        'pixstorebox 64x64 into 4096x4096 double', @() pixstorebox(image, block, [100 100])
        'pixstorebox 1000x1000 into 4096x4096 double', @() pixstorebox(image, wide, [100 100])
        'cardstore of one existing keyword', @() cardstore(image, struct('MARK', 2))
        };
    for c = 1:size(calls, 1)
        times = zeros(1, 2);
        for b = 1:2
            use(builds{b});
            times(b) = median_time(calls{c, 2}, reps);
        end
        fprintf('%-52s %10.5f %10.5f %7.2f\n', sprintf('%s, %s', calls{c, 1}, folders{f}), times(1), times(2), ...
                times(2) / times(1));
    end
    delete(image);
end
if numel(folders) > 1
    rmdir(folders{2});
end
end

function use(folder)
for p = strsplit(path(), pathsep())
    if exist(fullfile(p{1}, 'pixstorebox.oct'), 'file') || exist(fullfile(p{1}, 'pixstorebox.mex'), 'file')
        rmpath(p{1});
    end
end
addpath(folder);
clear cardload cardstore carddrop pixload pixloadbox pixstore pixstorebox
end

function t = median_time(call, reps)
call();
times = zeros(1, reps);
for k = 1:reps
    started = tic();
    call();
    times(k) = toc(started);
end
t = median(times);
end
