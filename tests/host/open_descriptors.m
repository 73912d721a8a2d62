function count = open_descriptors()
% Number of file descriptors this process has open.
entries = dir('/proc/self/fd');
count = numel(entries) - 2;
end
