function output = run_child(context, code, prefix)
% Runs CODE in a new Octave process that has the modules and these helpers
% on its path, its command line prefixed by PREFIX (strace, setpriv, a
% ulimit), and returns what it printed.
mexdir = fileparts(which('pixload'));
script = fullfile(context.work, sprintf('child%d.m', floor(rand() * 1e9)));
fid = fopen(script, 'w');
fprintf(fid, 'addpath(''%s''); addpath(''%s'');\n%s\n', mexdir, context.tests, code);
fclose(fid);
% Readable by the unprivileged user a PREFIX may run it as.
system(sprintf('chmod 644 "%s"', script));
[~, output] = system(sprintf('%s octave-cli --norc --quiet --no-window-system "%s" 2>&1', prefix, script));
delete(script);
end
