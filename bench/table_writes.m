function table_writes(file, output, builds, reps)
% colstore of the benchmark's table into a new file, and rowstore of 1000
% rows appended to it, in each build (a cell of {name, folder} rows), each
% the best of REPS runs after one untimed run.
for b = 1:rows(builds)
    addpath(builds{b, 2});
    t = colload(file);
    least = Inf;
    for k = 0:reps
        if exist(output, 'file')
            delete(output);
        end
        start = tic();
        colstore(output, t);
        if k > 0
            least = min(least, toc(start));
        end
    end
    printf('%-34s %8.3f s\n', ['colstore ' builds{b, 1}], least);
    rows_added = struct('ID', int64(1:1000)', 'RA', rand(1000, 1), 'DEC', rand(1000, 1), ...
                        'FLUX', single(rand(1000, 1)), 'FLAGS', int32(1:1000)', 'NAME', repmat('APPENDED ROW    ', 1000, 1));
    least = Inf;
    for k = 0:reps
        start = tic();
        rowstore([output '[1]'], rows_added, numel(t.ID) + 1 + k * 1000);
        if k > 0
            least = min(least, toc(start));
        end
    end
    printf('%-34s %8.3f s\n', ['rowstore of 1000 rows ' builds{b, 1}], least);
    delete(output);
    clear t;
    rmpath(builds{b, 2});
end
end
