function calls = every_function()
% Rows of {name, handle}: a call of each function on a file name, with
% arguments that are valid for a file holding a small 2-D image.
h = struct('MARK', 1);
calls = {
    'cardload', @(f) cardload(f)
    'cardstore', @(f) cardstore(f, h)
    'carddrop', @(f) carddrop(f, 'MARK')
    'hduinfo', @(f) hduinfo(f)
    'pixload', @(f) pixload(f)
    'pixloadbox', @(f) pixloadbox(f, [1 1], [1 1])
    'pixstore', @(f) pixstore(f, uint8([1 2; 3 4]), h)
    'pixstorebox', @(f) pixstorebox(f, uint8(9), [1 1], h)
    };
end
