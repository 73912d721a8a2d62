function tables(file, builds, reps)
% colload of the benchmark's table in each build (a cell of {name, folder}
% rows): the whole table, two columns and a range of a million rows, each
% the best of REPS runs after one to warm the page cache.
cases = {'whole', {}; '2 columns', {{'RA', 'FLUX'}}; '1M rows', {[], 4000001:5000000}};
for b = 1:rows(builds)
    addpath(builds{b, 2});
    for c = 1:rows(cases)
        arguments = cases{c, 2};
        t = colload(file, arguments{:}); %#ok<NASGU>
        clear t;
        least = Inf;
        for k = 1:reps
            start = tic();
            t = colload(file, arguments{:}); %#ok<NASGU>
            least = min(least, toc(start));
            clear t;
        end
        printf('%-20s %-10s %8.3f s\n', ['colload ' builds{b, 1}], cases{c, 1}, least);
    end
    rmpath(builds{b, 2});
end
end
