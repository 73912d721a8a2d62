function run_host_tests(mexdir, part, scope)
% Runs every test_*.m file here against the modules in MEXDIR, or those of
% one PART of them (below), which CTest runs side by side, or one suite named
% by PART (test_pixload, or pixload). SCOPE 'bridge' leaves out the suites
% that exercise the core alone, whatever the bridge: a second bridge's run
% of them under the sanitizers finds nothing the first did not. Each test
% file returns a cell array of {behaviour, handle} rows; each handle is
% called with a context holding the fixture folder and a fresh working
% folder. Prints one line per failure, one per suite with its time and what
% it skipped, and a closing line, and exits non-zero on any failure.
if nargin < 2
    part = '';
end
if nargin < 3
    scope = 'all';
end
% The parts, each about as long as the others under the sanitizers. 'kills'
% and 'tablekills' hold the kill points, 'safe' the other safe-write cases,
% 'timed' the suites that time processes against each other (lock waits,
% concurrent calls), of which no more than two parts may run at once;
% 'writes' and 'roundtrips' the writers' suites, 'tables' those of tables
% read and of HDU listings and the corpus of real files, 'tablewrites'
% those of tables written, 'reads' every suite that no part names.
parts = {
    'kills', {'test_kill_points'}
    'tablekills', {'test_kill_points_tables'}
    'safe', {'test_safe_writes'}
    'timed', {'test_parallel', 'test_hostile', 'test_journal'}
    'writes', {'test_fast_write', 'test_pixstore', 'test_pixstorebox', 'test_cardstore', 'test_carddrop'}
    'roundtrips', {'test_roundtrip', 'test_compressed_writes'}
    'tables', {'test_colload', 'test_colinfo', 'test_corpus', 'test_hduinfo'}
    'tablewrites', {'test_colstore', 'test_rowstore'}
    };
% Files, locks, journals and the bytes of the two image writers: the same
% core code under any bridge.
core_only = {'test_safe_writes', 'test_kill_points', 'test_kill_points_tables', 'test_journal', 'test_parallel', ...
             'test_fast_write'};
here = fileparts(mfilename('fullpath'));
addpath(mexdir);
% A folder of this process's own: names that tempname gives processes
% started at the same moment have been seen to meet.
root = tempname(tempdir(), sprintf('tembra-tests-%d-', getpid()));
mkdir(root);
fixtures = fullfile(root, 'fixtures');
maker = fullfile(fileparts(here), 'fixtures', 'make_fixtures.py');
[status, text] = system(sprintf('/usr/bin/python3 "%s" "%s"', maker, fixtures));
if status ~= 0
    fprintf('could not make the fixtures: %s\n', text);
    exit(1);
end

files = dir(fullfile(here, 'test_*.m'));
suites = cellfun(@(file) file(1:end - 2), {files.name}, 'UniformOutput', false);
named = [parts{:, 2}];
if any(strcmp(suites, part)) || any(strcmp(suites, ['test_' part]))
    suites = suites(strcmp(suites, part) | strcmp(suites, ['test_' part]));
elseif strcmp(part, 'reads')
    suites = setdiff(suites, named);
elseif ~isempty(part)
    chosen = parts(strcmp(parts(:, 1), part), 2);
    if isempty(chosen)
        fprintf('no part of the host tests is named %s\n', part);
        exit(1);
    end
    suites = intersect(suites, chosen{1});
end
if strcmp(scope, 'bridge')
    suites = setdiff(suites, core_only);
end
passed = 0;
failed = 0;
count = 0;
for f = 1:numel(suites)
    suite = suites{f};
    cases = feval(suite);
    started = tic();
    skips = skipped();
    for c = 1:size(cases, 1)
        count = count + 1;
        context.fixtures = fixtures;
        context.tests = here;
        context.work = fullfile(root, sprintf('case%04d', count));
        mkdir(context.work);
        try
            cases{c, 2}(context);
            passed = passed + 1;
        catch failure
            failed = failed + 1;
            fprintf('FAIL %s: %s: %s\n', suite, cases{c, 1}, failure.message);
        end
    end
    skips = skipped() - skips;
    if skips > 0
        fprintf('%s: %d cases, %.1f s, %d skipped\n', suite, size(cases, 1), toc(started), skips);
    else
        fprintf('%s: %d cases, %.1f s\n', suite, size(cases, 1), toc(started));
    end
end
confirm_recursive_rmdir(false);
rmdir(root, 's');
fprintf('%d passed, %d failed, %d skipped\n', passed, failed, skipped());
if failed > 0
    exit(1);
end
end
