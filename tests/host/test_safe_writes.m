function cases = test_safe_writes()
cases = {
    'a rewrite by rename writes the bytes of a write in place, keeps the mode and follows a link', @same_bytes_as_in_place
    'every writer on a full disk fails with its numbered error and the file as it was, or writes it whole', @full_disk
    'every writer past the file-size limit fails with its numbered error and the file as it was', @file_size_limit
    'pixstore killed at any point leaves the old file or the new one', @killed_writer
    'readers during rewrites and keyword updates see only states that were written', @concurrent_readers
    };
end

% Writers and the files they start from, as code on a file name f:
% {name, code that makes the file ('' for none), code of the call}. The
% code runs here and in child processes alike.
function rows = writers()
many = 'cell2struct(num2cell(1:30), arrayfun(@(k) sprintf(''K%02d'', k), 1:30, ''UniformOutput'', false), 2)';
long = ['cell2struct(repmat({repmat(''a long keyword value that runs over CONTINUE cards '', 1, 2)}, 1, 300), ' ...
        'arrayfun(@(k) sprintf(''L%03d'', k), 1:300, ''UniformOutput'', false), 2)'];
rows = {
    'cardstore of one keyword', 'pixstore(f, uint8(1))', 'cardstore(f, struct(''MARK'', 1))'
    'cardstore of 30 keywords into a 1x1 image', 'pixstore(f, uint8(1))', ['cardstore(f, ' many ')']
    'cardstore of 300 long keywords', 'pixstore(f, magic(20))', ['cardstore(f, ' long ')']
    'pixstore over an image', 'pixstore(f, magic(8))', 'pixstore(f, reshape(1:10000, 100, 100))'
    'pixstore of a new file', '', 'pixstore(f, reshape(1:3600, 60, 60))'
    'carddrop', 'pixstore(f, magic(8), struct(''MARK'', 1))', 'carddrop(f, ''MARK'')'
    'pixstorebox', 'pixstore(f, zeros(50, 50))', 'pixstorebox(f, ones(10, 10), [3 3])'
    };
end

% Runs CODE on the file name F.
function run_on(f, code) %#ok<INUSL>
eval([code ';']);
end

% After a call on FILE: failed with a numbered line and the file as it was
% (BEFORE, [] for a missing file), or succeeded with a file that fitsverify
% and astropy accept. No temporary copy stays behind either way.
function failed = check_outcome(name, file, before, failed, output)
if failed
    check(~isempty(regexp(output, '(^|\n)\d+ +An error occurred: -?\d+', 'once')), ...
          '%s: no numbered line (printed ''%s'')', name, output);
    if isempty(before)
        check(exist(file, 'file') ~= 2, '%s failed and left a file it created', name);
    else
        check(isequal(file_bytes(file), before), '%s failed and changed the file', name);
    end
else
    check_fitsverify(file);
    astro_image(file);
end
left = dir(fullfile(fileparts(file), '.*.tembra-*'));
check(isempty(left), '%s left %s behind', name, strjoin({left.name}, ', '));
end

function before = bytes_or_empty(file)
before = [];
if exist(file, 'file') == 2
    before = file_bytes(file);
end
end

function same_bytes_as_in_place(context)
% A file with a second hard link is written in place, so the two copies
% show the rename's bytes against those of the write in place.
source = copy_fixture(context, 'extensions.fits');
long = cell2struct(repmat({repmat('x', 1, 150)}, 1, 40), arrayfun(@(k) sprintf('L%03d', k), 1:40, 'UniformOutput', false), 2);
calls = {
    'pixstore of a larger image', @(f) pixstore(f, reshape(1:20000, 100, 200), struct('NOTE', 'new'))
    'pixstore of a smaller image of another class', @(f) pixstore(f, int16([1 2; 3 4]))
    'cardstore growing the header', @(f) cardstore(f, long)
    'pixstore over an extension', @(f) pixstore([f '[1]'], single(magic(6)))
    };
for k = 1:size(calls, 1)
    replaced = fullfile(context.work, 'replaced.fits');
    in_place = fullfile(context.work, 'in_place.fits');
    copyfile(source, replaced);
    copyfile(source, in_place);
    system(sprintf('chmod 640 "%s"; ln -f "%s" "%s.link"', replaced, in_place, in_place));
    inode = @(f) stat(f).ino;
    replaced_inode = inode(replaced);
    in_place_inode = inode(in_place);
    calls{k, 2}(replaced);
    calls{k, 2}(in_place);
    check(isequal(file_bytes(replaced), file_bytes(in_place)), '%s: the bytes differ from the write in place', calls{k, 1});
    check(inode(replaced) ~= replaced_inode, '%s: the file was not replaced', calls{k, 1});
    check(inode(in_place) == in_place_inode, '%s: a file of two links was replaced', calls{k, 1});
    [~, mode] = system(sprintf('stat -c %%a "%s"', replaced));
    check(strcmp(strtrim(mode), '640'), '%s: the mode became %s', calls{k, 1}, strtrim(mode));
    check_fitsverify(replaced);
    delete(replaced);
    delete(in_place);
    delete([in_place '.link']);
end
% Through a symbolic link the file it names is replaced, the link kept.
target = fullfile(context.work, 'target.fits');
link = fullfile(context.work, 'link.fits');
pixstore(target, magic(4));
system(sprintf('ln -s "%s" "%s"', target, link));
pixstore(link, magic(5));
check(S_ISLNK(lstat(link).mode), 'the link was replaced by a file');
check_equal(pixload(target), magic(5), 'the file behind the link');
end

function full_disk(context)
if ~running_as_root()
    fprintf('    safe writes: not root, the full-disk case is skipped\n');
    return
end
disk = fullfile(context.work, 'small');
mkdir(disk);
if system(sprintf('mount -t tmpfs -o size=512k tembra_small "%s"', disk)) ~= 0
    fprintf('    safe writes: tmpfs could not be mounted, the full-disk case is skipped\n');
    return
end
failures = 0;
calls = 0;
unwind_protect
    rows = writers();
    file = fullfile(disk, 'target.fits');
    filler = fullfile(disk, 'filler');
    for k = 1:size(rows, 1)
        for free_pages = [0 1 2 3 5 8 13 21 40]
            run_on(file, rows{k, 2});
            before = bytes_or_empty(file);
            system(sprintf('dd if=/dev/zero of="%s" bs=4096 2>/dev/null; truncate -s -%d "%s"', ...
                           filler, free_pages * 4096, filler));
            output = '';
            failed = false;
            try
                output = evalc('run_on(file, rows{k, 3});');
            catch
                failed = true;
                [~, output] = capture_error(@() run_on(file, rows{k, 3}));
            end
            delete(filler);
            check_outcome(sprintf('%s with %d pages free', rows{k, 1}, free_pages), file, before, failed, output);
            failures = failures + failed;
            calls = calls + 1;
            if exist(file, 'file') == 2
                delete(file);
            end
        end
    end
unwind_protect_cleanup
    system(sprintf('umount "%s"', disk));
end
check(failures > 0 && failures < calls, 'of %d calls on a full disk %d failed', calls, failures);
end

% Runs CODE in a child Octave with the modules; returns what it printed.
function output = run_child(context, code, prefix)
mexdir = fileparts(which('pixload'));
script = fullfile(context.work, sprintf('child%d.m', floor(rand() * 1e9)));
fid = fopen(script, 'w');
fprintf(fid, 'addpath(''%s''); addpath(''%s'');\n%s\n', mexdir, context.tests, code);
fclose(fid);
[~, output] = system(sprintf('%s octave-cli --norc --quiet --no-window-system "%s" 2>&1', prefix, script));
delete(script);
end

function file_size_limit(context)
% 16 kB: the starting files fit, the larger results do not. The signal of
% the limit is ignored, so that writes fail with EFBIG instead.
rows = writers();
file = fullfile(context.work, 'target.fits');
for k = 1:size(rows, 1)
    run_on(file, rows{k, 2});
    before = bytes_or_empty(file);
    code = sprintf(['f = ''%s'';\ntry\n  %s;\n  disp(''SUCCEEDED'');\ncatch err\n  disp(err.message);\nend'], ...
                   file, rows{k, 3});
    output = run_child(context, code, 'trap '''' XFSZ; ulimit -f 16;');
    failed = isempty(strfind(output, 'SUCCEEDED'));
    check_outcome([rows{k, 1} ' past the limit'], file, before, failed, output);
    if exist(file, 'file') == 2
        delete(file);
    end
end
end

function sanitized = under_sanitizer()
sanitized = ~isempty(strfind(getenv('LD_PRELOAD'), 'asan'));
end

function killed_writer(context)
old_file = fullfile(context.work, 'old.fits');
new_file = fullfile(context.work, 'new.fits');
target = fullfile(context.work, 'target.fits');
pixstore(old_file, ones(2048, 1024), struct('STATE', 'old'));
copyfile(old_file, new_file);
new_code = 'pixstore(f, reshape(mod(1:2048 * 1024, 1000), 2048, 1024), struct(''STATE'', ''new''))';
run_on(new_file, new_code);
old_bytes = file_bytes(old_file);
new_bytes = file_bytes(new_file);
script = fullfile(context.work, 'writer.m');
fid = fopen(script, 'w');
fprintf(fid, 'addpath(''%s''); f = ''%s''; %s;\n', fileparts(which('pixload')), target, new_code);
fclose(fid);
child = sprintf('octave-cli --norc --quiet --no-window-system "%s"', script);
copyfile(old_file, target);
started = tic();
system(child);
whole = toc(started);
check(isequal(file_bytes(target), new_bytes), 'the writer left alone did not write the new file');
points = 24;
if under_sanitizer()
    points = 8;
end
rand('state', 20240611);
for k = 1:points
    copyfile(old_file, target);
    delay = rand() * whole;
    system(sprintf('(%s > /dev/null 2>&1 & pid=$!; sleep %.3f; kill -9 $pid; wait $pid) 2>/dev/null', child, delay));
    after = file_bytes(target);
    check(isequal(after, old_bytes) || isequal(after, new_bytes), ...
          'killed after %.3f s of %.3f s, the file is neither the old nor the new one', delay, whole);
    % A killed writer may leave its copy; the next write is not hindered.
    left = dir(fullfile(context.work, '.target.fits.tembra-*'));
    for j = 1:numel(left)
        delete(fullfile(context.work, left(j).name));
    end
end
end

function concurrent_readers(context)
% The writer replaces the image by one of the same size holding one value
% k, and updates ten keywords to k in the header's free room; a reader must
% find one value in the image and one in the ten keywords.
file = fullfile(context.work, 'shared.fits');
pixstore(file, zeros(300, 200));
cardstore(file, cell2struct(num2cell(zeros(1, 10)), cellstr(char('A' + (0:9))')', 2));
seconds = 6;
if under_sanitizer()
    seconds = 3;
end
names = 'cellstr(char(''A'' + (0:9))'')''';
writer = sprintf(['f = ''%s''; started = tic(); k = 0;\n' ...
                  'while toc(started) < %d\n  k = k + 1;\n  pixstore(f, k * ones(300, 200));\n' ...
                  '  cardstore(f, cell2struct(num2cell(k * ones(1, 10)), %s, 2));\nend\nprintf(''WRITES %%d\\n'', k);'], ...
                 file, seconds, names);
reader = sprintf(['f = ''%s''; started = tic(); reads = 0; torn = 0;\n' ...
                  'while toc(started) < %d\n  x = pixload(f);\n  h = cardload(f);\n' ...
                  '  v = cellfun(@(n) double(h.(n)), %s);\n' ...
                  '  torn = torn + (~isequal(size(x), [300 200]) || any(x(:) ~= x(1)) || any(v ~= v(1)));\n' ...
                  '  reads = reads + 1;\nend\nprintf(''READS %%d TORN %%d\\n'', reads, torn);'], ...
                 file, seconds, names);
mexdir = fileparts(which('pixload'));
scripts = {writer, reader, reader};
command = '';
for k = 1:3
    script = fullfile(context.work, sprintf('process%d.m', k));
    fid = fopen(script, 'w');
    fprintf(fid, 'addpath(''%s'');\n%s\n', mexdir, scripts{k});
    fclose(fid);
    command = [command sprintf('octave-cli --norc --quiet --no-window-system "%s" > "%s.out" 2>&1 & ', script, script)]; %#ok<AGROW>
end
system([command 'wait']);
writes = sscanf(fileread(fullfile(context.work, 'process1.m.out')), 'WRITES %d');
check(~isempty(writes) && writes > 0, 'the writer wrote nothing: %s', fileread(fullfile(context.work, 'process1.m.out')));
for k = 2:3
    text = fileread(fullfile(context.work, sprintf('process%d.m.out', k)));
    counts = sscanf(text, 'READS %d TORN %d');
    check(numel(counts) == 2 && counts(1) > 0, 'reader %d did not finish: %s', k - 1, text);
    check(counts(2) == 0, 'reader %d saw %d torn states in %d reads', k - 1, counts(2), counts(1));
end
end
