function columns = astropy_columns(file, hdu)
% The columns of FILE's HDU (a number or name, as text) as astropy reads
% them, brought to colload's classes by astro_table.py: a cell array of
% one record per column.
helper = fullfile(fileparts(mfilename('fullpath')), 'astro_table.py');
[status, text] = system(sprintf('/usr/bin/python3 "%s" "%s" "%s"', helper, file, hdu));
check(status == 0, 'astropy could not read %s[%s]: %s', file, hdu, text);
columns = jsondecode(text);
if isstruct(columns)
    columns = num2cell(columns);
end
end
