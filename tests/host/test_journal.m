function cases = test_journal()
cases = {
    'what stands under the journal''s name and is not the file''s own is never applied, written through or removed', @planted_names
    'a journal planted by another user, or that others may write, is not applied', @planted_by_others
    'a killed write''s journal is not applied to a file that replaced the one it was taken of', @replaced_files
    'a write refused before it writes leaves no journal, and a later read keeps another program''s edit', @refused_writes
    'a reader who may not write a torn file is told, and gets nothing torn; its owner''s next call repairs it', @torn_for_reader
    'a reader''s wait for the lock that puts a journal back ends when the user interrupts it', @interrupted_upgrade
    'a reader that waited while the file was replaced leaves the new file to the call that holds it', @replaced_while_waiting
    'a journal of the release before is put back only where every unit it saved holds its saved bytes', @old_format
    };
end

% A file F written by a write that was killed with its journal left: the
% journal's bytes, and the file's before the write and as the kill left it.
function [journal, before, torn] = killed_write(context, file)
pixstore(file, zeros(100, 100), struct('OBJECT', 'before'));
% A second link makes the box go in place, under its journal.
system(sprintf('ln -f "%s" "%s.link"', file, file));
before = file_bytes(file);
journal_name = journal_of(file);
for k = 1:12
    run_child(context, sprintf('pixstorebox(''%s'', 7 * ones(60, 60), [20 20]);', file), ...
              sprintf('strace -f -o /dev/null -e trace=pwrite64 -e inject=pwrite64:signal=KILL:when=%d', 1 + mod(k, 5)));
    if exist(journal_name, 'file') == 2 && ~isequal(file_bytes(file), before)
        journal = file_bytes(journal_name);
        torn = file_bytes(file);
        return
    end
    restore(file, before);
end
error('no kill left the box write with its journal');
end

function name = journal_of(file)
[folder, base, extension] = fileparts(file);
name = fullfile(folder, ['.' base extension '.tembra-journal']);
end

function restore(file, bytes)
fid = fopen(file, 'r+');
fwrite(fid, bytes, 'uint8');
fclose(fid);
journal = journal_of(file);
if exist(journal, 'file') == 2
    delete(journal);
end
end

function write_bytes(file, bytes)
fid = fopen(file, 'w');
fwrite(fid, bytes, 'uint8');
fclose(fid);
end

function yes = have(tool)
yes = system(sprintf('%s --version > /dev/null 2>&1', tool)) == 0;
end

% The readers on FILE, each of which must go on with the warning IDENTIFIER.
function check_readers_warn(file, identifier, expected)
readers = {@() cardload(file), @() pixload(file), @() hduinfo(file)};
for r = 1:numel(readers)
    lastwarn('');
    capture_output(readers{r});
    [~, id] = lastwarn();
    check(strcmp(id, identifier), 'reader %d warned ''%s'', expected %s', r, id, identifier);
end
evalc('values = pixload(file);');
check(isequal(values, expected), 'the readers did not read the file as it is');
end

% A symbolic link to another file, a FIFO, a directory and a file of two
% links under the journal's name, with a torn file beside it that a
% genuine journal would have put back: readers go on, writers in place
% refuse, and neither the file, nor what the name points to, changes.
function planted_names(context)
if ~have('strace')
    skipped('journal: no strace, the planted names');
    return
end
file = fullfile(context.work, 'f.fits');
[journal, ~, torn] = killed_write(context, file);
name = journal_of(file);
victim = fullfile(context.work, 'victim.fits');
plants = {
    'a symbolic link', sprintf('ln -s "%s" "%s"', victim, name)
    'a FIFO', sprintf('mkfifo "%s"', name)
    'a directory', sprintf('mkdir "%s"', name)
    'a file of two links', sprintf('cp "%s.saved" "%s" && ln "%s" "%s.second"', name, name, name, name)
    };
write_bytes([name '.saved'], journal);
for p = 1:size(plants, 1)
    write_bytes(file, torn);
    delete(name);
    pixstore(victim, magic(4));
    victim_before = file_bytes(victim);
    system(plants{p, 2});
    evalc('expected = pixload(file);');
    check_readers_warn(file, 'tembra:foreignJournal', expected);
    [message, output] = capture_error(@() cardstore(file, struct('MARK', 1)));
    check(~isempty(strfind(output, '23 An error occurred: 104')) && ~isempty(strfind(output, 'a write in place keeps its journal at')), ...
          '%s: cardstore was not refused with its hint: %s / %s', plants{p, 1}, message, output);
    check(isequal(file_bytes(file), torn), '%s: the file changed', plants{p, 1});
    check(isequal(file_bytes(victim), victim_before), '%s: the file it points to changed', plants{p, 1});
    check(exist(name, 'file') ~= 0 || exist(name, 'dir') ~= 0, '%s was removed', plants{p, 1});
    system(sprintf('rm -rf "%s" "%s.second"', name, name));
end
% Once it is gone, the writers write in place again.
cardstore(file, struct('MARK', 1));
check(cardload(file).MARK == 1, 'the write after the plant was removed did not go in');
end

% The genuine journal of a killed write, copied by another user (nobody,
% in a sticky folder as /tmp is) or left writable by others, is not this
% file's own: neither is applied, and the file stays as it is.
function planted_by_others(context)
if ~have('strace')
    skipped('journal: no strace, the planted journals');
    return
end
folder = fullfile(context.work, 'shared');
mkdir(folder);
system(sprintf('chmod 1777 "%s"', folder));
file = fullfile(folder, 'f.fits');
[journal, before, torn] = killed_write(context, file);
name = journal_of(file);
plants = {'writable by others', sprintf('chmod 666 "%s"', name)};
if running_as_root()
    plants(end + 1, :) = {'of another user', sprintf('chown 65534:65534 "%s"', name)};
else
    skipped('journal: not root, the journal of another user');
end
for p = 1:size(plants, 1)
    write_bytes(file, torn);
    write_bytes(name, journal);
    system(plants{p, 2});
    evalc('expected = pixload(file);');
    check_readers_warn(file, 'tembra:foreignJournal', expected);
    check(isequal(file_bytes(file), torn), 'a journal %s changed the file', plants{p, 1});
    check(exist(name, 'file') == 2, 'a journal %s was removed', plants{p, 1});
end
% The same bytes as the write's own journal put the file back.
write_bytes(file, torn);
delete(name);
write_bytes(name, journal);
system(sprintf('chmod 600 "%s"', name));
cardload(file);
check(isequal(file_bytes(file), before), 'the write''s own journal did not put the file back');
check(exist(name, 'file') == 0, 'the write''s own journal was left');
end

% A killed write leaves a journal; the file is then replaced by another,
% under the same name and, for cp and astropy's overwrite, the same inode.
% The next read leaves the new file as it is.
function replaced_files(context)
if ~have('strace')
    skipped('journal: no strace, the replaced files');
    return
end
file = fullfile(context.work, 'f.fits');
backup = fullfile(context.work, 'backup.fits');
pixstore(backup, int16(reshape(1:22500, 150, 150)), struct('OBJECT', 'backup'));
ways = {
    'cp over it', sprintf('cp "%s" "%s"', backup, file)
    'rm and a new file', sprintf('rm -f "%s" "%s.link" && cp "%s" "%s"', file, file, backup, file)
    'astropy''s overwrite', sprintf(['/usr/bin/python3 -c "from astropy.io import fits; ' ...
                                     'fits.writeto(''%s'', fits.getdata(''%s''), fits.getheader(''%s''), overwrite=True)"'], ...
                                    file, backup, backup)
    };
expected = pixload(backup);
for w = 1:size(ways, 1)
    killed_write(context, file);
    status = system(ways{w, 2});
    check(status == 0, '%s failed', ways{w, 1});
    replaced = file_bytes(file);
    evalc('values = pixload(file);');
    check(isequal(values, expected) && strcmp(class(values), 'int16'), '%s: pixload read %s %s', ways{w, 1}, ...
          class(values), mat2str(size(values)));
    check(isequal(file_bytes(file), replaced), '%s: the read changed the file', ways{w, 1});
    check(astro_value_of(file) == 1, '%s: astropy reads another first pixel', ways{w, 1});
    system(sprintf('rm -f "%s" "%s.link" "%s"', file, file, journal_of(file)));
end
end

function value = astro_value_of(file)
[~, text] = system(sprintf('/usr/bin/python3 -c "from astropy.io import fits; print(int(fits.getdata(''%s'')[0, 0]))"', ...
                           file));
value = str2double(text);
end

% Writers refused on a file they may not write (as nobody where the tests
% run as root) in a folder they may write: no journal is left, so that an
% edit by another program after the permissions change survives the next
% read.
function refused_writes(context)
folder = fullfile(context.work, 'open');
mkdir(folder);
system(sprintf('chmod 1777 "%s"', folder));
file = fullfile(folder, 'ro.fits');
pixstore(file, uint8(magic(4)), struct('OBJECT', 'old'));
prefix = '';
owner = '';
if running_as_root()
    prefix = 'setpriv --reuid=65534 --regid=65534 --clear-groups ';
    owner = sprintf('chown 65534:65534 "%s"; ', file);
end
system(sprintf('%schmod 444 "%s"', owner, file));
output = run_child(context, sprintf('read_only_probe(''%s'')', file), prefix);
check(~isempty(strfind(output, 'cardstore|23 An error occurred: |')), 'cardstore was not refused: %s', output);
check(exist(journal_of(file), 'file') == 0, 'a refused write left its journal');
system(sprintf('chmod 644 "%s"', file));
system(sprintf(['/usr/bin/python3 -c "from astropy.io import fits; h = fits.open(''%s'', mode=''update''); ' ...
                'h[0].header[''OBJECT''] = ''edited''; h.close()"'], file));
h = cardload(file);
check(strcmp(h.OBJECT, 'edited'), 'the read put back ''%s''', h.OBJECT);
end

% A killed box write leaves a torn file of root's that nobody may read
% but not write: nobody's read fails with tembra:tornFile and returns
% nothing; the owner's next read puts the journal back.
function torn_for_reader(context)
if ~running_as_root() || ~have('strace')
    skipped('journal: not root or no strace, the torn file of another user');
    return
end
folder = fullfile(context.work, 'kept');
mkdir(folder);
system(sprintf('chmod 755 "%s"', folder));
file = fullfile(folder, 'f.fits');
[~, before, torn] = killed_write(context, file);
system(sprintf('chmod 644 "%s"; chmod 755 "%s"', file, context.work));
code = sprintf(['try\n  x = pixloadbox(''%s'', [1 1], [100 100]);\n  fprintf(''READ %%d\\n'', sum(x(:) == 7));\n' ...
                'catch err\n  fprintf(''FAILED %%s\\n'', err.identifier);\nend'], file);
output = run_child(context, code, 'setpriv --reuid=65534 --regid=65534 --clear-groups ');
check(~isempty(strfind(output, 'FAILED tembra:tornFile')), 'the read as nobody: %s', output);
check(~isempty(strfind(output, '62 An error occurred: 104')), 'no numbered line: %s', output);
check(isequal(file_bytes(file), torn), 'the read as nobody changed the file');
pixloadbox(file, [1 1], [2 2]);
check(isequal(file_bytes(file), before), 'the owner''s read did not put the file back');
end

% A reader finds a journal while another call holds a shared lock on the
% file: its change to the exclusive lock waits, and SIGINT ends the wait.
function interrupted_upgrade(context)
if ~have('strace') || ~have('flock')
    skipped('journal: no strace or flock(1), the interrupted upgrade');
    return
end
file = fullfile(context.work, 'f.fits');
[~, ~, torn] = killed_write(context, file);
mexdir = fileparts(which('pixload'));
out = fullfile(context.work, 'child.out');
script = fullfile(context.work, 'waiter.m');
fid = fopen(script, 'w');
fprintf(fid, 'addpath(''%s'');\ntry\n  cardload(''%s'');\n  disp(''NOT INTERRUPTED'');\ncatch err\n  disp(err.identifier);\nend\n', ...
        mexdir, file);
fclose(fid);
started = tic();
system(sprintf(['flock -s "%s" sleep 20 & holder=$!; sleep 0.3; ' ...
                'octave-cli --norc --quiet "%s" > "%s" 2>&1 & child=$!; sleep 1.5; kill -INT $child; ' ...
                'wait $child; kill $holder; wait $holder 2>/dev/null'], file, script, out));
took = toc(started);
text = fileread(out);
check(took < 15, 'the wait went on for %.1f s', took);
check(~isempty(strfind(text, 'was interrupted')) && isempty(strfind(text, 'NOT INTERRUPTED')), 'the call was not interrupted: %s', text);
check(isequal(file_bytes(file), torn), 'the interrupted call changed the file');
end

% A reader finds the journal of A and waits for its exclusive lock, which
% another call holds; meanwhile A's name is given to B, whose lock a third
% call holds as a writer in place would, with B's journal beside it. Once
% A's lock is free, the reader must not put any journal into B while B's
% lock is held.
function replaced_while_waiting(context)
if ~have('strace') || ~have('flock')
    skipped('journal: no strace or flock(1), the replaced file');
    return
end
file = fullfile(context.work, 'f.fits');
other = fullfile(context.work, 'b.fits');
[journal_b, ~, torn_b] = killed_write(context, other);
system(sprintf('rm -f "%s.link"', other));
killed_write(context, file);
mexdir = fileparts(which('pixload'));
out = fullfile(context.work, 'child.out');
script = fullfile(context.work, 'reader.m');
fid = fopen(script, 'w');
fprintf(fid, 'addpath(''%s'');\nwarning(''off'', ''all'');\ncardload(''%s'');\ndisp(''READ'');\n', mexdir, file);
fclose(fid);
snapshot = fullfile(context.work, 'during.fits');
system(sprintf(['flock -x "%s" sleep 3 & holder=$!; sleep 0.3; ' ...
                'octave-cli --norc --quiet "%s" > "%s" 2>&1 & child=$!; sleep 1.7; ' ...
                'mv "%s" "%s"; flock -x "%s" sleep 4 & writer=$!; sleep 0.2; cp "%s" "%s"; ' ...
                'wait $holder; sleep 1.5; cp "%s" "%s"; wait $writer; wait $child'], ...
               file, script, out, other, file, file, journal_of(other), journal_of(file), file, snapshot));
check(~isempty(strfind(fileread(out), 'READ')), 'the reader did not finish: %s', fileread(out));
check(isequal(file_bytes(snapshot), torn_b), 'the reader wrote into the file that replaced the one it waited for');
check(exist(journal_of(file), 'file') == 0 || isequal(file_bytes(journal_of(file)), journal_b), ...
      'the second file''s journal was changed');
end

% Journals as the release before wrote them, for an append that was killed
% after the file grew: saved bytes, the length before, device and inode.
% Where the saved header still holds its bytes, the journal cuts the file
% back; where another program changed it since, it is left.
function old_format(context)
file = fullfile(context.work, 'f.fits');
rows = {
    'the saved bytes still there', false, true
    'the header changed since', true, false
    };
for r = 1:size(rows, 1)
    pixstore(file, magic(4), struct('OBJECT', 'before'));
    before = file_bytes(file);
    write_bytes(file, [before; zeros(2880, 1, 'uint8')]);
    if rows{r, 2}
        system(sprintf(['/usr/bin/python3 -c "from astropy.io import fits; h = fits.open(''%s'', mode=''update''); ' ...
                        'h[0].header[''OBJECT''] = ''edited''; h.close(output_verify=''ignore'')"'], file));
    end
    grown = file_bytes(file);
    journal = journal_of(file);
    saved = fullfile(context.work, 'before.fits');
    write_bytes(saved, before);
    status = system(sprintf(['/usr/bin/python3 -c "import os, struct, zlib; s = os.stat(''%s''); ' ...
                             'body = struct.pack(''<8sQQQQ'', b''TEMBJRN1'', %d, s.st_dev, s.st_ino, 1) + ' ...
                             'struct.pack(''<QQ'', 0, 2880) + open(''%s'', ''rb'').read(2880); ' ...
                             'open(''%s'', ''wb'').write(body + struct.pack(''<II8s'', zlib.crc32(body), 0, b''TEMBJRN1''))"'], ...
                            file, numel(before), saved, journal));
    check(status == 0, 'the old journal could not be made');
    evalc('cardload(file);');
    if rows{r, 3}
        check(isequal(file_bytes(file), before), '%s: the file was not cut back', rows{r, 1});
        check(exist(journal, 'file') == 0, '%s: the journal was left', rows{r, 1});
    else
        check(isequal(file_bytes(file), grown), '%s: the file changed', rows{r, 1});
        check(exist(journal, 'file') == 2, '%s: the journal was removed', rows{r, 1});
        delete(journal);
    end
end
end
