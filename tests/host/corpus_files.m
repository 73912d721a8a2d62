function files = corpus_files(context)
% The real FITS files of the corpus (see astro.py corpus), copied into the
% working folder of CONTEXT, as a cell array; the packages that are not
% installed are fetched once into a cache beside the modules.
cache = fullfile(fileparts(fileparts(which('cardload'))), 'corpus-cache');
corpus = astro('corpus', cache, context.work);
if ~isempty(corpus.skipped)
    skipped(sprintf('corpus: not available: %s', strjoin(cellstr(corpus.skipped)', ', ')));
end
files = corpus.files;
if ~iscell(files)
    files = num2cell(files);
end
end
