function check_tembra_build(scratch)
% Checks tembra_build as a user meets it, in the empty folder SCRATCH: a
% CFITSIO prefix that does not exist is an error before anything is made;
% a build into a relative 'outdir' prints one line per module and nothing
% else, and leaves working modules with their help beside them.
modules = function_names();
cd(scratch);

missing = fullfile(scratch, 'no-cfitsio');
message = '';
try
    tembra_build('outdir', 'unmade', 'cfitsio', missing);
catch err
    message = err.message;
end
expected = sprintf('tembra_build: no CFITSIO under ''%s'': %s is missing.', ...
                   missing, fullfile(missing, 'include', 'fitsio.h'));
require(strcmp(message, expected), 'a missing CFITSIO prefix gave ''%s''', message);
require(~exist(fullfile(scratch, 'unmade'), 'dir'), 'a failed build made its output folder');

lastwarn('');
output = evalc('tembra_build(''outdir'', ''modules'', ''cfitsio'', ''/usr'')');
expected = sprintf('tembra_build: %s\n', modules{:});
require(strcmp(output, expected), 'tembra_build printed:\n%s', output);
require(isempty(lastwarn()), 'tembra_build warned: %s', lastwarn());
leftovers = dir(scratch);
require(isequal(sort({leftovers.name}), {'.', '..', 'modules'}), ...
        'tembra_build left in the caller''s folder: %s', strjoin({leftovers.name}, ' '));

folder = fullfile(scratch, 'modules');
addpath(folder);
for k = 1:numel(modules)
    text = evalc(['help ' modules{k}]);
    require(~isempty(strfind(text, 'See also')), 'help %s: %s', modules{k}, text);
end
require(~isempty(strfind(evalc('help Contents'), 'pixstorebox')), 'help Contents does not list the functions');
smoke(folder);
end

function require(condition, varargin)
if ~condition
    error(varargin{:});
end
end
