function cases = test_safe_writes()
cases = {
    'a rewrite by rename writes the bytes of a write in place, keeps the mode and follows a link', @same_bytes_as_in_place
    'every writer on a full disk fails with its numbered error and the file as it was, or writes it whole', @full_disk
    'every writer past the file-size limit fails with its numbered error and the file as it was', @file_size_limit
    'pixstore killed at any point leaves the old file or the new one', @killed_writer
    'writers refuse names that do not write a disk file, and change nothing; no function waits on a pipe', @refused_names
    'a write keeps the owner, group and extended attributes, or goes in place', @kept_identity
    'a wait for another program''s lock ends at the open site when the user interrupts it', @interrupted_wait
    'where flock fails with ENOLCK, writes still copy, journal, roll back and refuse files cut short', @without_locks
    'a symbolic link re-pointed during writes never makes one file a copy of another', @swapped_link
    'readers during rewrites and keyword updates see only states that were written', @concurrent_readers
    'readers during box writes into the image in place see only states that were written', @concurrent_box_readers
    'readers during table writes, replaced by a copy and rows written in place, see only states that were written', @concurrent_table_readers
    'a box write after a killed write describes the image that the journal puts back', @box_after_killed_write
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
    'pixstore anew over a file', 'pixstore(f, magic(8))', 'pixstore([''!'' f], reshape(1:3600, 60, 60))'
    'cardstore anew over a file', 'pixstore(f, magic(8))', 'cardstore([''!'' f], struct(''MARK'', 1))'
    'carddrop', 'pixstore(f, magic(8), struct(''MARK'', 1))', 'carddrop(f, ''MARK'')'
    'pixstorebox', 'pixstore(f, zeros(50, 50))', 'pixstorebox(f, ones(10, 10), [3 3])'
    'pixstore appending an extension', 'pixstore(f, magic(8))', 'pixstore([f ''[1]''], reshape(1:3600, 60, 60))'
    'pixstore of a compressed image over an extension', 'pixstore(f, magic(8)); pixstore([f ''[+]''], int16(magic(30)))', 'pixstore([f ''[1][compress R]''], int16(reshape(1:3600, 60, 60)))'
    'pixstorebox into a compressed image', 'pixstore(f, magic(8)); pixstore([f ''[+][compress GZIP_2]''], int16(zeros(60)))', 'pixstorebox([f ''[1]''], int16(ones(10)), [3 3])'
    'colstore of a new file', '', 'colstore(f, struct(''A'', (1:2000)'', ''V'', {num2cell(1:2000)''}))'
    'colstore appending a table', 'pixstore(f, magic(8))', 'colstore([f ''[+]''], struct(''A'', (1:2000)''))'
    'colstore replacing a table', ['colstore(f, struct(''A'', (1:50)'')); ' 'pixstore([f ''[+]''], magic(8))'], ...
        'colstore([f ''[1]''], struct(''B'', int16(1:3000)''))'
    'rowstore into rows in place', 'colstore(f, struct(''A'', (1:1000)''))', 'rowstore([f ''[1]''], struct(''A'', -(1:200)''), 2)'
    'rowstore through a copy', ['colstore(f, struct(''A'', (1:100)'')); ' 'pixstore([f ''[+]''], magic(8))'], ...
        'rowstore([f ''[1]''], struct(''A'', (1:3000)''), 50)'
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

% Every writer on a small file system filled up to a few pages: a tmpfs,
% which refuses a page at once, and a loop-mounted ext4, whose delayed
% allocation can refuse the last blocks only when the file is flushed.
function full_disk(context)
if ~running_as_root()
    skipped('safe writes: not root, the full-disk case');
    return
end
disks = {
    'tmpfs', 'mount -t tmpfs -o size=512k tembra_small "DISK"'
    'ext4', 'truncate -s 2M "IMAGE" && mkfs.ext4 -q -F -m 0 -O ^has_journal "IMAGE" && mount -o loop "IMAGE" "DISK"'
    };
for d = 1:size(disks, 1)
    image = fullfile(context.work, [disks{d, 1} '.img']);
    disk = fullfile(context.work, disks{d, 1});
    mkdir(disk);
    [status, ~] = system([strrep(strrep(disks{d, 2}, 'IMAGE', image), 'DISK', disk) ' 2>&1']);
    if status ~= 0
        skipped(sprintf('safe writes: %s could not be mounted, its full-disk case', disks{d, 1}));
        continue
    end
    unwind_protect
        fill_and_write(disk, disks{d, 1});
    unwind_protect_cleanup
        system(sprintf('umount "%s"', disk));
    end
end
end

function fill_and_write(disk, kind)
failures = 0;
calls = 0;
rows = writers();
file = fullfile(disk, 'target.fits');
filler = fullfile(disk, 'filler');
for k = 1:size(rows, 1)
    for free_pages = [0 1 2 3 5 8 13 21 40]
        run_on(file, rows{k, 2});
        before = bytes_or_empty(file);
        system(sprintf('dd if=/dev/zero of="%s" bs=4096 2>/dev/null; truncate -s -%d "%s"; sync -f "%s"', ...
                       filler, free_pages * 4096, filler, filler));
        % One call, whose output is kept whether it fails or not: a call
        % made again finds other free space than the first.
        failed = false;
        output = evalc('try, run_on(file, rows{k, 3}); catch, failed = true; end');
        delete(filler);
        check_outcome(sprintf('%s with %d pages free on %s', rows{k, 1}, free_pages, kind), file, before, failed, ...
                      output);
        failures = failures + failed;
        calls = calls + 1;
        if exist(file, 'file') == 2
            delete(file);
        end
    end
end
check(failures > 0 && failures < calls, 'of %d calls on a full %s %d failed', calls, kind, failures);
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
names = 'cellstr(char(''A'' + (0:9))'')''';
write = sprintf(['  pixstore(f, k * ones(300, 200));\n' ...
                 '  cardstore(f, cell2struct(num2cell(k * ones(1, 10)), %s, 2));\n'], names);
read = sprintf(['  x = pixload(f);\n  h = cardload(f);\n' ...
                '  v = cellfun(@(n) double(h.(n)), %s);\n' ...
                '  torn = torn + (~isequal(size(x), [300 200]) || any(x(:) ~= x(1)) || any(v ~= v(1)));\n'], names);
check_concurrently(context, file, write, read);
end

function concurrent_box_readers(context)
% The writer writes the state k, k in every pixel, over the image with
% pixstorebox, in place and across many blocks; a reader of the whole image
% or of a box across those blocks must find one value.
file = fullfile(context.work, 'shared.fits');
pixstore(file, zeros(300, 200));
write = '  pixstorebox(f, k * ones(300, 200), [1 1]);\n';
read = ['  x = pixload(f);\n  y = pixloadbox(f, [2 3], [299 150]);\n' ...
        '  torn = torn + (~isequal(size(x), [300 200]) || any(x(:) ~= x(1)) || ' ...
        '~isequal(size(y), [298 148]) || any(y(:) ~= y(1)));\n'];
check_concurrently(context, file, sprintf(write), sprintf(read));
end

function concurrent_table_readers(context)
% The writer replaces the table by one whose columns A and B hold k in
% every row (through a copy), then writes k + 0.5 into every row of B in
% place; a reader must find one value in each column.
file = fullfile(context.work, 'shared.fits');
colstore(file, struct('A', zeros(20000, 1), 'B', zeros(20000, 1)));
write = ['  colstore([f ''[1]''], struct(''A'', k * ones(20000, 1), ''B'', k * ones(20000, 1)));\n' ...
         '  rowstore([f ''[1]''], struct(''B'', (k + 0.5) * ones(20000, 1)), 1);\n'];
read = ['  t = colload([f ''[1]'']);\n' ...
        '  torn = torn + (numel(t.A) ~= 20000 || any(t.A ~= t.A(1)) || any(t.B ~= t.B(1)));\n'];
check_concurrently(context, file, sprintf(write), sprintf(read));
end

% Runs a writer doing WRITE with k = 1, 2, ... and two readers doing READ on
% FILE, each in its own process for a few seconds, and checks that each
% reader read and that no read was torn. READ adds to torn.
function check_concurrently(context, file, write, read)
seconds = 6;
if under_sanitizer()
    seconds = 3;
end
writer = sprintf(['f = ''%s''; started = tic(); k = 0;\n' ...
                  'while toc(started) < %d\n  k = k + 1;\n%send\nprintf(''WRITES %%d\\n'', k);'], ...
                 file, seconds, write);
reader = sprintf(['f = ''%s''; started = tic(); reads = 0; torn = 0;\n' ...
                  'while toc(started) < %d\n%s' ...
                  '  reads = reads + 1;\nend\nprintf(''READS %%d TORN %%d\\n'', reads, torn);'], ...
                 file, seconds, read);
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

function refused_names(context)
file = fullfile(context.work, 'a.fits');
pixstore(file, magic(4), struct('KEEP', 1));
before = file_bytes(file);
names = {
    % name, the part the hint names
    [file '[1:2,1:2]'], 'the image section ''[1:2,1:2]'''
    [file '[pix 2]'], 'the pixel filter ''[pix 2]'''
    [file '[col X]'], 'the column filter ''[col X]'''
    [file '[#row>1]'], 'the row filter ''[#row>1]'''
    [file '[bin X]'], 'the binning ''[bin X]'''
    [file '[0][1:2,1:2]'], 'the image section ''[1:2,1:2]'''
    'mem://', 'the mem:// driver'
    'shmem://h1', 'the shmem:// driver'
    '-', 'the stdin:// driver'
    'stream://', 'the stream:// driver'
    ['!' file '[0]'], 'a leading ''!'' with an HDU selection'
    };
writers = {
    'cardstore', @(name) cardstore(name, struct('NEW', 2)), 23
    'pixstore', @(name) pixstore(name, ones(2)), 23
    'pixstorebox', @(name) pixstorebox(name, ones(2), [1 1]), 23
    'carddrop', @(name) carddrop(name, 'KEEP'), 16
    };
for n = 1:size(names, 1)
    for w = 1:size(writers, 1)
        % pixstorebox reads the image's description first, which only
        % these names give.
        if strcmp(writers{w, 1}, 'pixstorebox') && isempty(regexp(names{n, 1}, '\[(pix 2|1:2,1:2)\]$', 'once'))
            continue
        end
        [message, output, identifier] = capture_error(@() writers{w, 2}(names{n, 1}));
        where = sprintf('%s(''%s'')', writers{w, 1}, names{n, 1});
        check(strcmp(identifier, 'tembra:open'), '%s raised %s: %s', where, identifier, message);
        check(~isempty(strfind(output, sprintf('%d An error occurred: 104', writers{w, 3}))), '%s printed %s', where, output);
        check(~isempty(strfind(output, names{n, 2})), '%s: the hint does not name %s: %s', where, names{n, 2}, output);
        check(isequal(file_bytes(file), before), '%s changed the file', where);
    end
end
% The readers keep taking them, but for names that would wait for data
% forever: the standard input, a stream, a pipe, a character device.
check_equal(pixload([file '[1:2,1:2]']), magic(4)(1:2, 1:2), 'pixload of an image section');
fifo = fullfile(context.work, 'pipe.fits');
system(sprintf('mkfifo "%s"', fifo));
readers = {
    'cardload', @(name) cardload(name), 1
    'pixload', @(name) pixload(name), 1
    'pixloadbox', @(name) pixloadbox(name, [1 1], [2 2]), 5
    'pixstore', @(name) pixstore(name, ones(2)), 23
    };
for name = {'-', 'stdin', 'stream://', fifo, '/dev/zero'}
    for r = 1:size(readers, 1)
        [message, output, identifier] = capture_error(@() readers{r, 2}(name{1}));
        where = sprintf('%s(''%s'')', readers{r, 1}, name{1});
        check(strcmp(identifier, 'tembra:open'), '%s raised %s: %s', where, identifier, message);
        check(~isempty(strfind(output, sprintf('%d  An error occurred: 104', readers{r, 3}))) || ...
              ~isempty(strfind(output, sprintf('%d An error occurred: 104', readers{r, 3}))), '%s printed %s', where, output);
    end
end
% HDU selections by number and name stay writable.
pixstore([file '[0]'], ones(3));
check_equal(pixload(file), ones(3), 'pixstore of [0]');
end

% As root, a file of another owner and group keeps them and its extended
% attributes through a rewrite by copy; in a sticky folder of another
% owner a file of another owner is written in place (as before, a rename
% there fails).
function kept_identity(context)
if ~running_as_root()
    skipped('safe writes: not root, the owner case');
    return
end
file = fullfile(context.work, 'owned.fits');
pixstore(file, magic(4));
system(sprintf('chown 1234:2345 "%s"; chmod 664 "%s"', file, file));
[status, ~] = system(sprintf('setfattr -n user.tembra -v kept "%s" 2>/dev/null', file));
pixstore(file, magic(6));
[~, owner] = system(sprintf('stat -c %%u:%%g:%%a "%s"', file));
check(strcmp(strtrim(owner), '1234:2345:664'), 'owner, group and mode became %s', strtrim(owner));
if status == 0
    [~, value] = system(sprintf('getfattr --only-values -n user.tembra "%s" 2>/dev/null', file));
    check(strcmp(value, 'kept'), 'the extended attribute became ''%s''', value);
end
check_equal(pixload(file), magic(6), 'the rewritten image');
end

% flock(1) holds the file's lock while a child Octave waits for it in a
% reader and in a writer; SIGINT or SIGTERM to the child ends the wait
% with the open site's line and the hint, the file unchanged.
function interrupted_wait(context)
[status, ~] = system('flock -V');
if status ~= 0
    skipped('safe writes: no flock(1), the interrupted waits');
    return
end
file = fullfile(context.work, 'held.fits');
pixstore(file, magic(4));
before = file_bytes(file);
mexdir = fileparts(which('pixload'));
calls = {
    'pixload', 'pixload(f)', '1  An error occurred: 104'
    'pixloadbox', 'pixloadbox(f, [1 1], [2 2])', '5  An error occurred: 104'
    'cardstore', 'cardstore(f, struct(''A'', 1))', '23 An error occurred: 104'
    'carddrop', 'carddrop(f, ''NAXIS1'')', '16 An error occurred: 104'
    };
signals = {'INT', 'TERM'};
% Every waiter waits on the one holder at once; each is then interrupted.
waiters = {};
command = sprintf('flock -x "%s" sleep 20 & holder=$!; sleep 0.3; ', file);
for c = 1:size(calls, 1)
    for s = 1:numel(signals)
        k = size(waiters, 1) + 1;
        script = fullfile(context.work, sprintf('waiter%d.m', k));
        fid = fopen(script, 'w');
        fprintf(fid, ['addpath(''%s''); f = ''%s'';\ntry\n  %s;\n  disp(''NOT INTERRUPTED'');\n' ...
                      'catch err\n  disp(err.identifier);\nend\n'], mexdir, file, calls{c, 2});
        fclose(fid);
        waiters(k, :) = {c, s, [script '.out']}; %#ok<AGROW>
        command = [command sprintf('octave-cli --norc --quiet "%s" > "%s.out" 2>&1 & child%d=$!; ', script, script, k)]; %#ok<AGROW>
    end
end
command = [command 'sleep 1.5; '];
for k = 1:size(waiters, 1)
    command = [command sprintf('kill -%s $child%d; ', signals{waiters{k, 2}}, k)]; %#ok<AGROW>
end
for k = 1:size(waiters, 1)
    command = [command sprintf('wait $child%d; ', k)]; %#ok<AGROW>
end
started = tic();
system([command 'kill $holder; wait $holder 2>/dev/null']);
took = toc(started);
check(took < 15, 'the waits went on for %.1f s', took);
for k = 1:size(waiters, 1)
    c = waiters{k, 1};
    text = fileread(waiters{k, 3});
    where = sprintf('%s on SIG%s', calls{c, 1}, signals{waiters{k, 2}});
    check(~isempty(strfind(text, calls{c, 3})), '%s: no line of the open site: %s', where, text);
    check(~isempty(strfind(text, 'lock on ''')) && ~isempty(strfind(text, 'was interrupted')), '%s: no hint: %s', where, text);
    check(isempty(strfind(text, 'NOT INTERRUPTED')), '%s: the call went on', where);
end
check(isequal(file_bytes(file), before), 'an interrupted call changed the file');
end

% Every flock of a child fails with ENOLCK, as on NFS without its lock
% service: a header that grows is still written to a copy and renamed, a
% box write into a file cut short is still refused, the file unchanged.
function without_locks(context)
[status, ~] = system('strace -V');
if status ~= 0
    skipped('safe writes: no strace, the lock failures');
    return
end
file = fullfile(context.work, 'nolock.fits');
pixstore(file, magic(8));
short = fullfile(context.work, 'short.fits');
pixstore(short, zeros(100, 100));
bytes = file_bytes(short);
fid = fopen(short, 'w');
fwrite(fid, bytes(1:end - 2 * 2880), 'uint8');
fclose(fid);
short_before = file_bytes(short);
inode = stat(file).ino;
long = cell2struct(repmat({repmat('x', 1, 150)}, 1, 40), arrayfun(@(k) sprintf('L%03d', k), 1:40, 'UniformOutput', false), 2);
save('-text', fullfile(context.work, 'long.txt'), 'long');
code = sprintf(['load(''%s''); cardstore(''%s'', long);\n' ...
                'try\n  pixstorebox(''%s'', ones(2), [1 1]);\n  disp(''BOX WRITTEN'');\ncatch err\n  disp(err.identifier);\nend'], ...
               fullfile(context.work, 'long.txt'), file, short);
output = run_child(context, code, 'strace -f -o /dev/null -e inject=flock:error=ENOLCK');
check(stat(file).ino ~= inode, 'the growing header was written in place: %s', output);
check(isfield(cardload(file), 'L040'), 'the keywords were not written: %s', output);
check_fitsverify(file);
check(isempty(strfind(output, 'BOX WRITTEN')), 'the box was written into a file cut short');
check(isequal(file_bytes(short), short_before), 'the file cut short changed');
% A box write killed at its third fsync, that of the file, leaves the new
% pixels and the journal; a read without locks rolls it back.
boxed = fullfile(context.work, 'boxed.fits');
pixstore(boxed, zeros(100, 100));
boxed_before = file_bytes(boxed);
run_child(context, sprintf('pixstorebox(''%s'', ones(50, 50), [10 10]);', boxed), ...
          'strace -f -o /dev/null -e trace=fsync -e inject=fsync:signal=KILL:when=3');
check(~isempty(dir(fullfile(context.work, '.boxed.fits.tembra-journal'))), 'the killed box write left no journal');
run_child(context, sprintf('cardload(''%s'');', boxed), 'strace -f -o /dev/null -e inject=flock:error=ENOLCK');
check(isequal(file_bytes(boxed), boxed_before), 'the journal was not rolled back without locks');
check(isempty(dir(fullfile(context.work, '.boxed.fits.tembra-journal'))), 'the journal is left');
end

% A write in place killed after it wrote a larger image leaves the larger
% header and the journal of the old one: a box inside the larger image is
% outside the old one, and refused as on the old file.
function box_after_killed_write(context)
[status, ~] = system('strace -V');
if status ~= 0
    skipped('safe writes: no strace, the box after a kill');
    return
end
pristine = fullfile(context.work, 'pristine.fits');
pixstore(pristine, zeros(8, 8));
[message, line] = capture_error(@() pixstorebox(pristine, ones(2, 2), [50 50]));
% A second link makes pixstore write in place, under its journal.
file = fullfile(context.work, 'torn.fits');
pixstore(file, zeros(8, 8));
system(sprintf('ln "%s" "%s"', file, fullfile(context.work, 'second.fits')));
before = file_bytes(file);
journal = fullfile(context.work, '.torn.fits.tembra-journal');
torn = false;
for k = 1:8
    run_child(context, sprintf('pixstore(''%s'', zeros(100, 100));', file), ...
              sprintf('strace -f -o /dev/null -e trace=fsync -e inject=fsync:signal=KILL:when=%d', k));
    torn = exist(journal, 'file') == 2 && ~isequal(file_bytes(file), before);
    if torn
        break
    end
    cardload(file);
    restore_file(file, before);
end
check(torn, 'no kill left the larger image with its journal');
check_failure(@() pixstorebox(file, ones(2, 2), [50 50]), message, line);
check(isequal(file_bytes(file), before), 'the file is not the old one');
check(exist(journal, 'file') == 0, 'the journal is left');
end

% A child re-points a symbolic link between two files of different
% content as fast as it can while this process writes through the link:
% each file must hold its own content or a state written into it, never
% the other file's.
function swapped_link(context)
a = fullfile(context.work, 'a.fits');
b = fullfile(context.work, 'b.fits');
link = fullfile(context.work, 'link.fits');
pixstore(a, ones(64, 64), struct('WHO', 'a'));
pixstore(b, 2 * ones(64, 64), struct('WHO', 'b'));
system(sprintf('ln -s "%s" "%s"', a, link));
stop = fullfile(context.work, 'stop');
system(sprintf(['(while [ ! -e "%s" ]; do ln -sfn "%s" "%s.new" && mv -T "%s.new" "%s"; ' ...
                'ln -sfn "%s" "%s.new" && mv -T "%s.new" "%s"; done) > /dev/null 2>&1 &'], ...
               stop, b, link, link, link, a, link, link, link));
unwind_protect
    for k = 1:1500
        switch mod(k, 3)
            case 0
                pixstore(link, 3 * ones(64, 64));
            case 1
                cardstore(link, struct('STEP', k));
            otherwise
                pixstorebox(link, 4 * ones(8, 8), [5 5]);
        end
    end
unwind_protect_cleanup
    fclose(fopen(stop, 'w'));
end
pause(0.2);
for f = {a, b}
    h = cardload(f{1});
    x = pixload(f{1});
    [~, name] = fileparts(f{1});
    check(strcmp(h.WHO, name), '%s holds the header of another file (WHO = %s)', f{1}, h.WHO);
    own = 1 + strcmp(name, 'b');
    check(all(ismember(x(:), [own 3 4])), '%s holds pixels of the other file', f{1});
end
end
