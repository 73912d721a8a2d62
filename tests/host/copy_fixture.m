function file = copy_fixture(context, name)
% A writable copy of a fixture in the test's working folder.
file = fullfile(context.work, name);
copyfile(fullfile(context.fixtures, name), file);
end
