% Each writer of ROWS killed at the K-th call of each system call that
% changes a file, injected with strace, for every K the write makes. strace attaches once
% the child Octave has started and waits on a FIFO, so that only the
% write's own calls are counted. The child reads the FIFO to its end: had
% it closed it at once, the shell's write into it could meet no reader,
% and SIGPIPE would end the shell, and the call with it, while the writer
% went on beside the checks. After the kill the next call on the file
% rolls a journal back: the file is then the old one or the new one, byte
% for byte, and no journal is left; temporaries left by the kill go with the
% next rewrite.
% ROWS: name, file name, code that makes the old file from f ('' for
% none), the write.
function kill_each_call(context, rows)
[status, ~] = system('strace -V');
if status ~= 0
    skipped('safe writes: no strace, the kill points');
    return
end
calls = {'write', 'pwrite64', 'fsync', 'ftruncate', 'rename', 'renameat2', 'unlink', 'copy_file_range', 'link'};
mexdir = fileparts(which('pixload'));
go = fullfile(context.work, 'go');
ready = fullfile(context.work, 'ready');
script = fullfile(context.work, 'writer.m');
traced = fullfile(context.work, 'traced.txt');
system(sprintf('mkfifo "%s"', go));
% Starts the writer, waits until it has loaded the modules, attaches strace
% with OPTIONS to it and lets it go by the FIFO its open waits on.
run_traced = @(options) system(sprintf([ ...
    'rm -f "%s" "%s"; octave-cli --norc --quiet "%s" > /dev/null 2>&1 & child=$!; ' ...
    'while [ ! -e "%s" ]; do sleep 0.01; done; ' ...
    'strace -f -p $child %s 2> "%s" & tracer=$!; ' ...
    'while ! grep -q attached "%s" 2> /dev/null; do sleep 0.01; done; echo > "%s"; ' ...
    'wait $child 2> /dev/null; wait $tracer'], ready, traced, script, ready, options, traced, traced, go));
for r = 1:size(rows, 1)
    folder = fullfile(context.work, sprintf('row%d', r));
    mkdir(folder);
    f = fullfile(folder, rows{r, 2});
    old = [];
    if ~isempty(rows{r, 3})
        run_code(f, rows{r, 3});
        old = file_bytes(f);
    end
    run_code(f, rows{r, 4});
    new = file_bytes(f);
    fid = fopen(script, 'w');
    fprintf(fid, ['addpath(''%s''); f = ''%s'';\n' ...
                  'for name = {''cardload'', ''cardstore'', ''carddrop'', ''pixstore'', ''pixstorebox'', ''colstore'', ''rowstore''}\n' ...
                  '  try, feval(name{1}); catch, end\nend\n' ...
                  'fclose(fopen(''%s'', ''w''));\ngo = fopen(''%s'', ''r''); fread(go); fclose(go);\n%s;\n'], ...
            mexdir, f, ready, go, rows{r, 4});
    fclose(fid);
    counted = fullfile(context.work, 'counted.txt');
    restore_file(f, old);
    run_traced(sprintf('-c -o "%s" -e trace=%s', counted, strjoin(calls, ',')));
    % Lines of strace's count: % time, seconds, usecs/call, calls,
    % errors (when there are), the call's name.
    counts = containers.Map();
    points = 0;
    for line = strsplit(fileread(counted), "\n")
        words = strsplit(strtrim(line{1}));
        if numel(words) >= 5 && any(strcmp(words{end}, calls))
            counts(words{end}) = str2double(words{4});
        end
    end
    for c = 1:numel(calls)
        if ~isKey(counts, calls{c})
            continue
        end
        for k = 1:counts(calls{c})
            points = points + 1;
            restore_file(f, old);
            run_traced(sprintf('-o /dev/null -e trace=%s -e inject=%s:signal=KILL:when=%d', calls{c}, calls{c}, k));
            where = sprintf('%s killed at %s %d', rows{r, 1}, calls{c}, k);
            if exist(f, 'file') == 2
                cardload(f);
                after = file_bytes(f);
                check(isequal(after, old) || isequal(without_checksum_times(after), without_checksum_times(new)), ...
                      '%s: the file is neither the old nor the new one', where);
            else
                check(isempty(old), '%s: the file is gone', where);
            end
            journals = dir(fullfile(folder, '.*journal'));
            check(isempty(journals), '%s: the journal %s is left', where, strjoin({journals.name}, ', '));
        end
    end
    check(points > 0, '%s: strace counted no call', rows{r, 1});
    fprintf('    kill points: %s, %d\n', rows{r, 1}, points);
    % The next rewrite removes what killed writers left.
    restore_file(f, old);
    if isempty(old)
        run_code(f, rows{r, 4});
    end
    pixstore(f, magic(3));
    left = dir(fullfile(folder, '.*tembra*'));
    check(isempty(left), '%s: %s left after the next rewrite', rows{r, 1}, strjoin({left.name}, ', '));
end
end

function run_code(f, code) %#ok<INUSL>
eval([code ';']);
end

% The bytes of a file with its CHECKSUM and DATASUM cards blanked: a
% compressed image is checksummed when it is written, and the cards hold
% the time.
function bytes = without_checksum_times(bytes)
text = char(bytes(:)');
for key = {'CHECKSUM= ''', 'DATASUM = '''}
    for at = strfind(text, key{1})
        if mod(at - 1, 80) == 0
            bytes(at:at + 79) = uint8(' ');
        end
    end
end
end
