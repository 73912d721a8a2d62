function cases = test_parallel()
cases = {
    'several processes at once get the results of one process alone', @parallel_processes
    'two processes appending with [+] at once keep every image', @parallel_appends
    'two processes appending with [+] to a missing file at once both keep their image', @parallel_creating_appends
    };
end

function parallel_processes(context)
shared = fullfile(context.fixtures, 'i16.fits');
mexdir = fileparts(which('pixload'));
workers = 4;
command = '';
for k = 0:workers
    folder = fullfile(context.work, sprintf('worker%d', k));
    mkdir(folder);
    code = sprintf('addpath(''%s''); addpath(''%s''); parallel_worker(''%s'', ''%s'')', ...
                   mexdir, context.tests, folder, shared);
    run = sprintf('octave-cli --norc --quiet --no-window-system --eval "%s" > "%s" 2>/dev/null', ...
                  code, fullfile(folder, 'digest.txt'));
    if k == 0
        alone = run;
    else
        command = [command run ' & ']; %#ok<AGROW>
    end
end
check(system(alone) == 0, 'the lone worker failed');
check(system([command 'wait']) == 0, 'the parallel workers failed');
expected = digest_of(fullfile(context.work, 'worker0'));
check(~isempty(expected), 'the lone worker printed no digest');
for k = 1:workers
    actual = digest_of(fullfile(context.work, sprintf('worker%d', k)));
    check(strcmp(actual, expected), 'worker %d: ''%s'', alone: ''%s''', k, actual, expected);
end
end

function digest = digest_of(folder)
text = fileread(fullfile(folder, 'digest.txt'));
digest = regexp(text, 'digest \S+', 'match', 'once');
end

% Runs append_worker in two Octave processes at once, 'a' and 'b', on
% FOLDER; each appends COUNT images.
function run_appenders(folder, count, missing)
mexdir = fileparts(which('pixstore'));
command = '';
tags = {'a', 'b'};
for k = 1:2
    code = sprintf('addpath(''%s''); addpath(''%s''); append_worker(''%s'', ''%s'', ''%s'', %d, %d)', mexdir, ...
                   fileparts(mfilename('fullpath')), folder, tags{k}, tags{3 - k}, count, missing);
    command = sprintf('%soctave-cli --norc --quiet --no-window-system --eval "%s" > "%s" 2>&1 & ', command, ...
                      code, fullfile(folder, ['log_' tags{k} '.txt']));
end
check(system([command 'wait']) == 0, 'the appending workers failed');
for k = 1:2
    text = fileread(fullfile(folder, ['log_' tags{k} '.txt']));
    % Octave's own notice of its exit aside.
    text = regexprep(text, 'error: ignoring const execution_exception& while preparing to exit\s*', '');
    check(isempty(strtrim(text)), 'worker %s printed ''%s''', tags{k}, text);
end
end

% The worker and round of each extension of FILE, in file order, as
% 'a3'; checks that the file is whole, with an empty primary HDU first where
% the appends created it.
function marks = appended_marks(file, created)
check_fitsverify(file);
info = hduinfo(file);
if created
    check(isempty(info(1).size), '%s: the primary HDU holds an image', file);
end
marks = cell(1, numel(info) - 1);
for n = 2:numel(info)
    name = sprintf('%s[%d]', file, n - 1);
    h = cardload(name);
    marks{n - 1} = sprintf('%s%d', h.WORKER, h.ROUND);
    check_equal(pixload(name), int16(double(h.ROUND) * ones(2, 3)), sprintf('the image of %s', name));
end
end

function parallel_appends(context)
file = fullfile(context.work, 'shared.fits');
pixstore(file, zeros(2, 'single'));
count = 40;
run_appenders(context.work, count, 0);
marks = appended_marks(file, false);
expected = [arrayfun(@(k) sprintf('a%d', k), 1:count, 'UniformOutput', false), ...
            arrayfun(@(k) sprintf('b%d', k), 1:count, 'UniformOutput', false)];
check_equal(sort(marks), sort(expected), 'the appended images');
check_equal(pixload(file), zeros(2, 'single'), 'the primary image');
% Each worker's images are in the order it appended them.
for tag = 'ab'
    own = marks(strncmp(marks, tag, 1));
    check_equal(own, expected(strncmp(expected, tag, 1)), sprintf('the order of worker %s', tag));
end
end

function parallel_creating_appends(context)
rounds = 12;
run_appenders(context.work, rounds, 1);
for k = 1:rounds
    marks = appended_marks(fullfile(context.work, sprintf('new%d.fits', k)), true);
    check_equal(sort(marks), {sprintf('a%d', k), sprintf('b%d', k)}, sprintf('the images of round %d', k));
end
left = dir(fullfile(context.work, '.*tembra*'));
check(isempty(left), '%s left behind', strjoin({left.name}, ', '));
end
