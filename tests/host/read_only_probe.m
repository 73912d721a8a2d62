function read_only_probe(file)
% Calls every writer on FILE and prints, one line each, the writer, the start
% of its diagnostic line and its message: name|line|message.
h = struct('MARK', 1);
calls = {
    'cardstore', @() cardstore(file, h)
    'carddrop', @() carddrop(file, 'NAXIS')
    'pixstore', @() pixstore(file, uint8(1), h)
    'pixstorebox', @() pixstorebox(file, uint8(1), [1 1], h)
    };
for k = 1:size(calls, 1)
    [message, output] = capture_error(calls{k, 2});
    fprintf('%s|%s|%s\n', calls{k, 1}, output(1:min(end, 22)), message);
end
end
