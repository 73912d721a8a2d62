function tables = corpus_tables(context)
% The tables of the corpus of real files that the table tests read: rows
% of {file, HDU number} in file order, leaving out files whose headers
% hduinfo refuses (the header tests' own), the tables of compressed images
% (which hold the image, read by pixload) and tables of more than 200000
% cells.
cache = fullfile(fileparts(fileparts(which('cardload'))), 'corpus-cache');
corpus = astro('corpus', cache, context.work);
files = corpus.files;
if ~iscell(files)
    files = num2cell(files);
end
tables = cell(0, 2);
for f = 1:numel(files)
    try
        evalc('info = hduinfo(files{f}.copy);');
    catch
        continue;
    end
    for h = find(~cellfun(@isempty, regexp({info.type}, 'table$')))
        header = cardload(sprintf('%s[%d]', files{f}.copy, info(h).index));
        if isfield(header, 'ZIMAGE') || info(h).size(1) * info(h).size(2) > 200000
            continue;
        end
        tables(end + 1, :) = {files{f}.copy, info(h).index}; %#ok<AGROW>
    end
end
check(~isempty(tables), 'no real table in the corpus');
end
