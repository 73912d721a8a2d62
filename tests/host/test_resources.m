function cases = test_resources()
cases = {
    'failing calls on hundreds of distinct files leave no descriptor open', @failures_close_files
    };
end

function failures_close_files(context)
% Each call fails after CFITSIO has opened its file; a leaked handle would
% keep one descriptor per distinct file.
fixtures = {'bitpix64.fits', 'truncated_data.fits', 'bzero_overflow.fits', 'u8.fits', ...
            'checksum_truncated.fits', 'extensions.fits'};
contents = cellfun(@(name) file_bytes(fullfile(context.fixtures, name)), fixtures, 'UniformOutput', false);
field = struct('GOOD', 1);
calls = {
    @(f) pixload(f), 1
    @(f) pixloadbox(f, [1 1], [3 2]), 1
    @(f) pixload(f), 2
    @(f) pixload(f), 3
    @(f) cardstore(f, field), 5
    @(f) pixstore([f '[3]'], ones(2), field), 6
    @(f) pixstorebox(f, 70000, [1 1], field), 3
    @(f) carddrop(f, 'NAXIS1'), 4
    @(f) carddrop(f, 'NOSUCH'), 4
    };
before = open_descriptors();
for k = 1:300
    call = calls(mod(k - 1, size(calls, 1)) + 1, :);
    file = fullfile(context.work, sprintf('f%03d.fits', k));
    fid = fopen(file, 'w');
    fwrite(fid, contents{call{2}});
    fclose(fid);
    capture_error(@() call{1}(file));
end
after = open_descriptors();
check(after <= before, 'open descriptors grew from %d to %d', before, after);
end
