function smoke(expected_folder)
% Calls each of the seven functions once and checks that every one of them
% is the native module in EXPECTED_FOLDER and works; errors otherwise.
names = function_names();
for k = 1:numel(names)
    [where, ~, extension] = fileparts(which(names{k}));
    if ~strcmp(where, expected_folder) || ~strcmp(extension, '.oct')
        error('%s comes from %s, not from %s/%s.oct', names{k}, which(names{k}), expected_folder, names{k});
    end
end
file = [tempname() '.fits'];
pixstore(file, magic(4), struct('OBJECT', 'smoke'));
pixstorebox(file, [0 0], [1 1]);
cardstore(file, struct('GAIN', 2));
carddrop(file, 'OBJECT');
h = cardload(file);
whole = pixload(file);
box = pixloadbox(file, [1 1], [2 2]);
delete(file);
expected = magic(4);
expected(1, 1:2) = 0;
if ~isequal(whole, expected) || ~isequal(box, expected(1:2, 1:2)) || h.GAIN ~= 2 || isfield(h, 'OBJECT')
    error('the seven functions gave wrong results');
end
if isempty(strfind(evalc('help pixload'), 'Read a FITS image.'))
    error('help pixload does not show its help text');
end
fprintf('smoke test passed: the seven functions from %s\n', expected_folder);
end
