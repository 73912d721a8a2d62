function run_host_tests(mexdir)
% Runs every test_*.m file here against the modules in MEXDIR. Each test file
% returns a cell array of {behaviour, handle} rows; each handle is called with
% a context holding the fixture folder and a fresh working folder. Prints one
% line per failure and a closing line, and exits non-zero on any failure.
here = fileparts(mfilename('fullpath'));
addpath(mexdir);
root = tempname();
mkdir(root);
fixtures = fullfile(root, 'fixtures');
maker = fullfile(fileparts(here), 'fixtures', 'make_fixtures.py');
[status, text] = system(sprintf('/usr/bin/python3 "%s" "%s"', maker, fixtures));
if status ~= 0
    fprintf('could not make the fixtures: %s\n', text);
    exit(1);
end

files = dir(fullfile(here, 'test_*.m'));
passed = 0;
failed = 0;
count = 0;
for f = 1:numel(files)
    [~, suite] = fileparts(files(f).name);
    cases = feval(suite);
    started = tic();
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
    fprintf('%s: %d cases, %.1f s\n', suite, size(cases, 1), toc(started));
end
confirm_recursive_rmdir(false);
rmdir(root, 's');
fprintf('%d passed, %d failed\n', passed, failed);
if failed > 0
    exit(1);
end
end
