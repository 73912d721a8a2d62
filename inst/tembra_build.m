function tembra_build(varargin)
%TEMBRA_BUILD Compile the seven modules with the host's mex command.
%   TEMBRA_BUILD compiles cardload, cardstore, carddrop, pixload, pixloadbox,
%   pixstore and pixstorebox from the sources of this checkout (the src
%   folder beside this one) into the folder of this file, next to their help
%   files, linked against CFITSIO.
%
%   TEMBRA_BUILD('outdir', DIR) puts the modules in DIR instead.
%   TEMBRA_BUILD('cfitsio', PREFIX) takes CFITSIO's headers from
%   PREFIX/include and its library from PREFIX/lib, for a CFITSIO outside the
%   compiler's default paths.
%
%   In GNU Octave the modules are compiled with mkoctfile --mex. In MATLAB
%   they are compiled with mex -compatibleArrayDims -R2017b, which gives
%   .mexa64 modules on 64-bit Linux and .mexw32 on 32-bit Windows.
%
%   Example:
%      tembra_build('cfitsio', '/opt/cfitsio');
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
library_sources = fullfile(library, {'tembra.cpp', 'tembra_cards.cpp', 'tembra_files.cpp', 'tembra_header.cpp', 'tembra_image.cpp'});
flags = {['-I' library]};
if ~isempty(options.cfitsio)
    flags = [flags, {['-I' fullfile(options.cfitsio, 'include')], ['-L' fullfile(options.cfitsio, 'lib')]}];
end
if ~exist(options.outdir, 'dir')
    mkdir(options.outdir);
end

modules = {'cardload', 'cardstore', 'carddrop', 'pixload', 'pixloadbox', 'pixstore', 'pixstorebox'};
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
        [output, status] = mkoctfile('--mex', '-o', fullfile(options.outdir, modules{k}), ...
                                     flags{:}, gateway, library_sources{:}, '-lcfitsio');
        if status ~= 0
            error('tembra_build: %s did not compile:\n%s', modules{k}, output);
        end
    else
        mex('-compatibleArrayDims', '-R2017b', '-outdir', options.outdir, flags{:}, ...
            gateway, library_sources{:}, '-lcfitsio');
    end
end
end

function restore(previous, scratch)
cd(previous);
delete(fullfile(scratch, '*'));
rmdir(scratch);
end
