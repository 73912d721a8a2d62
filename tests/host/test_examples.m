function cases = test_examples()
% Runs the code that the documents and the help files show, taken from the files
% as they stand, one case per block. Each block runs in a fresh empty folder
% against the built modules, in a workspace of its own, and fails its case
% when it raises an error or a warning.
%
% Which code runs:
% - README.md, docs/reference.md and docs/contributing.md: every fenced
%   block opened with ```matlab. Octave lines that
%   cannot run in an empty folder (an install, addpath of a checkout) are
%   fenced with ```matlab norun; shell commands are indented blocks. Neither
%   runs.
% - inst/*.m: the lines after an "Example:" or "Examples:" line of the help
%   text, up to the next empty help line. Every help file has such a section
%   and it runs, except the files in not_run() below.
%
% There is no window system: plots go to invisible figures of the gnuplot
% toolkit, closed after each block.
top = fileparts(fileparts(fileparts(mfilename('fullpath'))));
cases = {'every addpath in the documents and the help files names an absolute folder', @(context) absolute_addpaths(top)};
for document = documents()
    for block = document_blocks(top, document{1})
        cases(end + 1, :) = {block{1}.origin, @(context) run_example(block{1}.code, context)};
    end
end
skipped = not_run();
for help_file = dir(fullfile(top, 'inst', '*.m'))'
    if any(strcmp(help_file.name, skipped(:, 1)))
        continue;
    end
    examples = help_examples(fullfile(top, 'inst', help_file.name));
    if isempty(examples)
        cases(end + 1, :) = {['inst/' help_file.name ' has an example'], ...
                             @(context) check(false, 'no "Example:" section in its help text')};
    end
    for example = examples
        cases(end + 1, :) = {example{1}.origin, @(context) run_example(example{1}.code, context)};
    end
end
end

function files = not_run()
% Help files whose examples do not run here, and why.
files = {
    'Contents.m', 'the list of functions, without code'
    'tembra_build.m', 'compiles the modules; tests/package/check_build.sh runs tembra_build'
    };
end

function names = documents()
% The documents whose code blocks run, relative to the checkout.
names = {'README.md', 'docs/reference.md', 'docs/contributing.md'};
end

function blocks = document_blocks(top, document)
% Blank lines are kept, so that the line numbers are the file's.
lines = strsplit(fileread(fullfile(top, document)), "\n", 'CollapseDelimiters', false);
blocks = {};
k = 1;
while k <= numel(lines)
    fence = regexp(lines{k}, '^```(.*)$', 'tokens', 'once');
    k = k + 1;
    if isempty(fence)
        continue;
    end
    first = k;
    while k <= numel(lines) && ~strncmp(lines{k}, '```', 3)
        k = k + 1;
    end
    check(k <= numel(lines), '%s line %d: a code block is not closed', document, first - 1);
    if strcmp(strtrim(fence{1}), 'matlab')
        blocks{end + 1} = struct('origin', sprintf('%s line %d', document, first - 1), ...
                                 'code', strjoin(lines(first:k - 1), "\n"));
    end
    k = k + 1;
end
end

function examples = help_examples(file)
% The help text is the first block of comment lines, after the function line
% of a function file.
[~, name, extension] = fileparts(file);
lines = strsplit(fileread(file), "\n");
examples = {};
k = 1;
if strncmp(lines{1}, 'function', 8)
    k = 2;
end
while k <= numel(lines) && strncmp(lines{k}, '%', 1)
    is_heading = ~isempty(regexp(lines{k}, '^%\s*Examples?:\s*$', 'once'));
    k = k + 1;
    if ~is_heading
        continue;
    end
    first = k;
    while k <= numel(lines) && ~isempty(regexp(lines{k}, '^%.*\S', 'once'))
        k = k + 1;
    end
    code = regexprep(lines(first:k - 1), '^%', '');
    examples{end + 1} = struct('origin', sprintf('inst/%s%s example, line %d', name, extension, first), ...
                               'code', strjoin(code, "\n"));
end
end

function absolute_addpaths(top)
% Octave keeps a relative folder relative: after a cd the functions are gone.
help_files = dir(fullfile(top, 'inst', '*.m'));
files = [fullfile(top, documents()), fullfile(top, 'inst', {help_files.name})];
for k = 1:numel(files)
    for folder = regexp(fileread(files{k}), 'addpath\(\s*''([^'']*)''', 'tokens')
        check(strncmp(folder{1}{1}, '/', 1), '%s: addpath(''%s'')', files{k}, folder{1}{1});
    end
end
end

function run_example(code, context)
previous_folder = cd(context.work);
previous_path = path();
warning('off', 'Octave:gnuplot-graphics', 'local');
if any(strcmp(available_graphics_toolkits(), 'gnuplot'))
    graphics_toolkit('gnuplot');
end
previous_visible = get(0, 'DefaultFigureVisible');
set(0, 'DefaultFigureVisible', 'off');
lastwarn('');
failure = [];
try
    evaluate(code);
catch err
    failure = err;
end
warned = lastwarn();
close('all');
set(0, 'DefaultFigureVisible', previous_visible);
path(previous_path);
cd(previous_folder);
check(isempty(failure), 'raised: %s', message_of(failure));
check(isempty(warned), 'warned: %s', warned);
end

function text = message_of(failure)
if isempty(failure)
    text = '';
else
    text = failure.message;
end
end

function evaluate(example_code)
% The block's variables live and die in this workspace; what it prints is
% dropped.
evalc(example_code);
end
