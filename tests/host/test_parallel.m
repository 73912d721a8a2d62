function cases = test_parallel()
cases = {
    'several processes at once get the results of one process alone', @parallel_processes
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
