function cases = test_corpus()
% Real headers that nobody here wrote: the FITS test data of Debian's
% astronomy packages, every HDU astropy reads (see astro.py corpus).
cases = {
    'cardload gives every card of the real headers with astropy''s value and our class, and the cards as stored', @values_as_astropy
    'cardstore(f, cardload(f)) and [h, c] = cardload(f); cardstore(f, h, c), each twice, leave every real header byte for byte, and fitsverify as before', @round_trip
    'every real image copied with its header and comments, in one call and in two, keeps its pixels, axes, cards, commentary and checksums', @copies
    };
end

function files = prepare(context)
% Copies the corpus into the working folder.
files = corpus_files(context);
check(numel(files) >= 40, 'only %d corpus files', numel(files));
end

function values_as_astropy(context)
files = prepare(context);
count = 0;
stored_count = 0;
for f = 1:numel(files)
    headers = files{f}.headers;
    for n = 1:numel(headers)
        name = sprintf('%s[%d]', files{f}.copy, n - 1);
        h = read_header(name);
        if isempty(h)
            continue;
        end
        % A tile-compressed image's header is the image's. CFITSIO leaves
        % out every EXTNAME when the table's is COMPRESSED_IMAGE, also the
        % image's own of a table that holds both.
        shown = files{f}.shown;
        if iscell(shown) && ~isempty(shown{n})
            table_named = any(cellfun(@(card) strcmp(card{1}, 'EXTNAME') && isequal(card{2}, 'COMPRESSED_IMAGE'), ...
                                      headers{n}));
            names = cellfun(@(card) card{1}, shown{n}, 'UniformOutput', false);
            headers{n} = shown{n}(~(table_named & strcmp(names, 'EXTNAME')));
        end
        check_cards(h, headers{n}, sprintf('%s HDU %d', files{f}.source, n - 1));
        % The cards as the file stores them (of a compressed image, those
        % CFITSIO makes).
        stored = files{f}.stored;
        if iscell(stored) && ~isempty(stored{n})
            [~, ~, cards] = cardload(name);
            check_equal(cards, char(stored{n}), sprintf('%s HDU %d: the cards as stored', files{f}.source, n - 1));
            stored_count = stored_count + 1;
        end
        count = count + 1;
    end
end
fprintf('    corpus: %d headers of %d files read as astropy reads them\n', count, numel(files));
fprintf('    corpus: %d headers'' cards as the files store them\n', stored_count);
end

% The header, or [] for a file CFITSIO refuses to open (some test data are
% invalid on purpose); any other failure fails the test.
function h = read_header(name)
h = [];
output = evalc('try, h = cardload(name); catch err, message = err.message; end');
if isempty(h)
    check(~isempty(strfind(message, 'Unable to open FITS file.')), '%s: %s', name, message);
    fprintf('    corpus: CFITSIO refuses %s: %s', name, output);
end
end

function round_trip(context)
files = prepare(context);
count = 0;
identical = 0;
identical_with_comments = 0;
for f = 1:numel(files)
    for n = 1:numel(files{f}.headers)
        name = sprintf('%s[%d]', files{f}.copy, n - 1);
        if isempty(read_header(name))
            continue;
        end
        before = file_bytes(files{f}.copy);
        for pass = 1:2
            try
                output = capture_output(@() cardstore(name, cardload(name)));
            catch err
                error('tembra:check', '%s: %s', name, err.message);
            end
            check(isempty(output), '%s: cardstore printed %s', name, output);
        end
        same = isequal(file_bytes(files{f}.copy), before);
        check(same, '%s: cardstore(f, cardload(f)) changed the file', name);
        identical = identical + same;
        before = file_bytes(files{f}.copy);
        for pass = 1:2
            try
                [h, c] = cardload(name);
                output = capture_output(@() cardstore(name, h, c));
            catch err
                error('tembra:check', '%s: %s', name, err.message);
            end
            check(isempty(output), '%s: cardstore with comments printed %s', name, output);
        end
        same = isequal(file_bytes(files{f}.copy), before);
        check(same, '%s: [h, c] = cardload(f); cardstore(f, h, c) changed the file', name);
        identical_with_comments = identical_with_comments + same;
        count = count + 1;
    end
end
problems = astro('compare', context.work);
check(isempty(problems), '%d differences: %s', numel(problems), strjoin(cellstr(problems)', '; '));
fprintf('    corpus: %d headers stored back twice unchanged\n', count);
fprintf('    corpus: %d of %d headers stored back byte for byte\n', identical, count);
fprintf('    corpus: %d of %d headers stored back with their comments byte for byte\n', identical_with_comments, count);
end

function copies(context)
% The workflow of a pipeline: read an image with its header and comments,
% write the result to a new file with them. Once the pixels as they are,
% once a float result.
files = prepare(context);
listing = fullfile(context.work, 'copies.txt');
fid = fopen(listing, 'w');
count = 0;
for f = 1:numel(files)
    for n = 1:numel(files{f}.headers)
        name = sprintf('%s[%d]', files{f}.copy, n - 1);
        x = [];
        evalc('try, x = pixload(name, ''physical''); catch, end');
        if isempty(x)
            continue;
        end
        [h, c] = cardload(name);
        for floating = [false true]
            copy = fullfile(context.work, sprintf('copy%03d_%d_%d.fits', f, n - 1, floating));
            if floating
                result = single(x) / 3;
                capture_output(@() pixstore(copy, result, h));
            else
                result = x;
                capture_output(@() pixstore(copy, result, h, 'physical'));
            end
            % The scaling of the source is kept from the copy's pixels.
            capture_output(@() cardstore(copy, h, c));
            check(isequaln(pixload(copy, 'physical'), result), '%s: the pixels of %s', name, copy);
            fprintf(fid, '%s\t%s\t%d\n', name, copy, floating);
            % The same copy in one call, which warns of nothing.
            copy = strrep(copy, '.fits', '_one.fits');
            if floating
                output = capture_output(@() pixstore(copy, result, h, c));
            else
                output = capture_output(@() pixstore(copy, result, h, c, 'physical'));
            end
            check(isempty(output), '%s: pixstore(f, x, h, c) printed %s', name, output);
            check(isequaln(pixload(copy, 'physical'), result), '%s: the pixels of %s', name, copy);
            fprintf(fid, '%s\t%s\t%d\n', name, copy, floating);
        end
        count = count + 1;
    end
end
fclose(fid);
problems = astro('copies', listing);
check(isempty(problems), '%d differences: %s', numel(problems), strjoin(cellstr(problems)', '; '));
fprintf('    corpus: %d real images copied with their headers, as they are and as float\n', count);
end

% Every card astropy holds, but commentary and the cards cardload skips, is
% a field; where a name repeats, the first card counts.
function check_cards(h, cards, where)
names = fieldnames(h);
seen = {};
for k = 1:numel(cards)
    keyword = cards{k}{1};
    if any(strcmp(keyword, {'SIMPLE', 'EXTEND', 'LONGSTRN', 'COMMENT', 'HISTORY', '', 'CONTINUE'})) ...
            || any(strcmp(keyword, seen))
        continue;
    end
    seen{end + 1} = keyword; %#ok<AGROW>
    field = names(strcmpi(names, keyword));
    check(~isempty(field), '%s: no field for %s', where, keyword);
    check_astro_value(h.(field{1}), cards{k}, sprintf('%s: %s', where, keyword));
end
end
