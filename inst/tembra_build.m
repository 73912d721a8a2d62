function tembra_build(varargin)
%TEMBRA_BUILD Compile the seven modules with the host's mex command.
%   TEMBRA_BUILD compiles cardload, cardstore, carddrop, pixload, pixloadbox,
%   pixstore and pixstorebox from the sources of this checkout (the src
%   folder beside this one) into the folder of this file, next to their help
%   files, linked against CFITSIO.
%
%   TEMBRA_BUILD('outdir', DIR) puts the modules in DIR instead, with a copy
%   of their help files and Contents.m, so that HELP finds them there. DIR
%   is created when missing; a relative DIR is taken from the current folder.
%
%   TEMBRA_BUILD('cfitsio', PREFIX) takes CFITSIO's headers from
%   PREFIX/include and its library from PREFIX/lib, for a CFITSIO outside the
%   compiler's default paths. A PREFIX without include/fitsio.h is an error.
%
%   In GNU Octave the modules are compiled with mkoctfile --mex. In MATLAB
%   they are compiled with mex -compatibleArrayDims -R2017b, which gives
%   .mexa64 modules on 64-bit Linux and .mexw32 on 32-bit Windows.
%
%   Example:
%      tembra_build('cfitsio', '/opt/cfitsio', 'outdir', '/opt/tembra');
%      addpath('/opt/tembra');
%
%   See also CARDLOAD, PIXLOAD.
here = fileparts(mfilename('fullpath'));
options = struct('outdir', here, 'cfitsio', '');
for k = 1:2:numel(varargin)
    name = lower(varargin{k});
    if ~isfield(options, name) || k == numel(varargin)
        error('tembra_build: options are ''outdir'' and ''cfitsio'', each with a value.');
    end
    options.(name) = varargin{k + 1};
end

source = fullfile(fileparts(here), 'src');
library = fullfile(source, 'lib');
core = fullfile(source, 'core');
library_sources = [cpp_files(core), cpp_files(library)];
flags = {['-I' library], ['-I' core]};
if ~isempty(options.cfitsio)
    if ~exist(fullfile(options.cfitsio, 'include', 'fitsio.h'), 'file')
        error('tembra_build: no CFITSIO under ''%s'': %s is missing.', ...
              options.cfitsio, fullfile(options.cfitsio, 'include', 'fitsio.h'));
    end
    prefix = absolute_folder(options.cfitsio);
    flags = [flags, {['-I' fullfile(prefix, 'include')], ['-L' fullfile(prefix, 'lib')]}];
end
if ~exist(options.outdir, 'dir')
    mkdir(options.outdir);
end
% The compilers run in a scratch folder: relative names would point there.
outdir = absolute_folder(options.outdir);

modules = strsplit(strtrim(fileread(fullfile(source, 'functions.txt'))));
in_octave = exist('OCTAVE_VERSION', 'builtin') ~= 0;
% Object files go to a scratch folder, not to the caller's.
scratch = tempname();
mkdir(scratch);
previous = cd(scratch);
cleanup = onCleanup(@() restore(previous, scratch));
for k = 1:numel(modules)
    gateway = fullfile(source, 'gateways', [modules{k} '.cpp']);
    fprintf('tembra_build: %s\n', modules{k});
    if in_octave
        [output, status] = mkoctfile('--mex', '-o', fullfile(outdir, modules{k}), ...
                                     flags{:}, gateway, library_sources{:}, '-lcfitsio', '-lz');
        if status ~= 0
            error('tembra_build: %s did not compile:\n%s', modules{k}, output);
        end
    else
        mex('-compatibleArrayDims', '-R2017b', '-outdir', outdir, flags{:}, ...
            gateway, library_sources{:}, '-lcfitsio', '-lz');
    end
end
% HELP NAME reads the help text from NAME.m beside the module.
if ~strcmp(outdir, absolute_folder(here))
    for k = 1:numel(modules)
        copyfile(fullfile(here, [modules{k} '.m']), outdir);
    end
    copyfile(fullfile(here, 'Contents.m'), outdir);
end
end

% The C++ sources of a folder, as full paths.
function paths = cpp_files(folder)
files = dir(fullfile(folder, '*.cpp'));
paths = fullfile(folder, {files.name});
end

function folder = absolute_folder(name)
previous = cd(name);
folder = pwd();
cd(previous);
end

function restore(previous, scratch)
cd(previous);
% Whatever the compilers left; often nothing.
leftovers = dir(scratch);
for k = 1:numel(leftovers)
    if ~leftovers(k).isdir
        delete(fullfile(scratch, leftovers(k).name));
    end
end
rmdir(scratch);
end
