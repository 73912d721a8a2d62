function tembra_build(varargin)
%TEMBRA_BUILD Compile the modules with the host's own compiler command.
%   TEMBRA_BUILD compiles cardload, cardstore, carddrop, hduinfo, pixload,
%   pixloadbox, pixstore and pixstorebox from the sources of this checkout (the src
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
%   In GNU Octave the modules are native .oct modules compiled with
%   mkoctfile, each with its help text built in. In MATLAB they are MEX
%   modules compiled with mex -compatibleArrayDims -R2017b, which gives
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
in_octave = exist('OCTAVE_VERSION', 'builtin') ~= 0;
% The core, and the bridge of the host: Octave's native one or the MEX one.
core = fullfile(source, 'core');
if in_octave
    bridge = fullfile(source, 'oct');
else
    bridge = fullfile(source, 'lib');
end
library_sources = [cpp_files(core), cpp_files(bridge)];
flags = {['-I' bridge], ['-I' core]};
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
% Object files and the generated doc strings go to a scratch folder, not to
% the caller's.
scratch = tempname();
mkdir(scratch);
previous = cd(scratch);
cleanup = onCleanup(@() restore(previous, scratch));
if in_octave
    % The library is compiled once, into the scratch folder.
    run_mkoctfile('the library', '-c', flags{:}, library_sources{:});
    objects = regexprep(library_sources, '^.*[/\\]([^/\\]*)\.cpp$', '$1.o');
end
for k = 1:numel(modules)
    fprintf('tembra_build: %s\n', modules{k});
    % One gateway source for both hosts; TEMBRA_NATIVE_OCTAVE picks the
    % native bridge.
    gateway = fullfile(source, 'gateways', [modules{k} '.cpp']);
    if in_octave
        % The doc string of the module compiled next, which its gateway
        % includes as tembra_help.h.
        write_doc_string(fullfile(here, [modules{k} '.m']), fullfile(scratch, 'tembra_help.h'));
        run_mkoctfile(modules{k}, '-o', fullfile(outdir, [modules{k} '.oct']), '-DTEMBRA_NATIVE_OCTAVE', ...
                      ['-I' scratch], flags{:}, gateway, objects{:}, '-lcfitsio', '-lz');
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

function run_mkoctfile(what, varargin)
[output, status] = mkoctfile(varargin{:});
if status ~= 0
    error('tembra_build: %s did not compile:\n%s', what, output);
end
end

function write_doc_string(help_file, header)
% The help block of HELP_FILE (its leading % lines, without the %) as the
% C string TEMBRA_HELP, the doc string that HELP shows for a native module.
lines = strsplit(fileread(help_file), "\n");
text = "#define TEMBRA_HELP \\\n";
for k = 1:numel(lines)
    if ~strncmp(lines{k}, '%', 1)
        break;
    end
    line = strrep(strrep(lines{k}(2:end), '\', '\\'), '"', '\"');
    text = [text '    "' line '\n" \' "\n"];
end
fid = fopen(header, 'w');
fprintf(fid, '%s\n', text);
fclose(fid);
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
