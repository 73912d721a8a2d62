function parallel_worker(folder, shared)
% A fixed sequence of calls on files of its own in FOLDER and reads of the
% file SHARED; prints a digest of everything it read back.
digest = 0;
file = fullfile(folder, 'own.fits');
for k = 1:40
    data = reshape(mod((1:600) * k, 251), 20, 30);
    pixstore(file, data, struct('ROUND', int32(k), 'NAME', sprintf('round %d', k)));
    pixstorebox(file, -ones(3, 4) * k, [k / 4 + 1, 2]);
    image = pixload(file);
    box = pixloadbox(file, [2 3], [15 25]);
    h = cardload(file);
    shared_box = pixloadbox(shared, [k 1], [k + 10, 50]);
    digest = digest + sum(image(:) .* (1:numel(image))') + sum(box(:)) + double(h.ROUND) ...
             + sum(double(shared_box(:))) + numel(h.NAME);
end
fprintf('digest %.17g\n', digest);
end
