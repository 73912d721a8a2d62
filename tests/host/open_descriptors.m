function count = open_descriptors()
% Number of file descriptors this process has open.
[status, text] = system(sprintf('ls /proc/%d/fd | wc -l', getpid()));
check(status == 0, 'cannot list descriptors: %s', text);
count = str2double(text);
end
