function result = astro(command, file, varargin)
% What astropy, an independent reader, finds in FILE (see astro.py).
helper = fullfile(fileparts(mfilename('fullpath')), 'astro.py');
arguments = sprintf(' "%s"', file, varargin{:});
[status, text] = system(sprintf('/usr/bin/python3 "%s" %s%s', helper, command, arguments));
check(status == 0, 'astropy could not read %s: %s', file, text);
result = jsondecode(text);
end
