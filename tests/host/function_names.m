function names = function_names()
% The names of the functions, from the list the build takes them from.
top = fileparts(fileparts(fileparts(mfilename('fullpath'))));
names = strsplit(strtrim(fileread(fullfile(top, 'src', 'functions.txt'))));
end
