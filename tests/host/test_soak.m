function cases = test_soak()
cases = {
    'thousands of mixed calls leave descriptors and resident memory flat', @soak
    };
end

function soak(context)
image_file = fullfile(context.work, 'soak.fits');
header = struct('OBJECT', 'soak', 'GAIN', 1.5, 'COUNT', int32(7), 'BAD', int64(1));
good = rmfield(header, 'BAD');
missing = fullfile(context.work, 'missing.fits');
bitpix64 = fullfile(context.fixtures, 'bitpix64.fits');
calls = {
    @() pixstore(image_file, rand(64, 32), good)
    @() pixload(image_file)
    @() pixloadbox(image_file, [3 4], [40 30])
    @() pixstorebox(image_file, ones(8), [5 5], good)
    @() cardload(image_file)
    @() cardstore(image_file, good)
    @() carddrop(image_file, 'GAIN')
    @() cardstore(image_file, header)
    @() pixload(missing)
    @() pixloadbox(image_file, [0 1], [2 2])
    @() pixload(bitpix64)
    @() pixstorebox(image_file, true(2), [1 1])
    @() carddrop(image_file, 'NAXIS')
    };
run_calls(calls, 500);
descriptors_before = open_descriptors();
memory_before = resident_kilobytes();
count = 4000;
run_calls(calls, count);
descriptors_after = open_descriptors();
memory_after = resident_kilobytes();
fprintf('    soak: %d calls; descriptors %d -> %d; resident memory %d kB -> %d kB\n', ...
        count, descriptors_before, descriptors_after, memory_before, memory_after);
check(descriptors_after <= descriptors_before, 'descriptors grew');
% AddressSanitizer keeps freed memory in quarantine, so resident memory is
% only meaningful without it.
if isempty(strfind(getenv('LD_PRELOAD'), 'asan'))
    check(memory_after - memory_before < 2048, 'resident memory grew by %d kB', memory_after - memory_before);
end
end

function run_calls(calls, count)
for k = 1:count
    try
        evalc('calls{mod(k - 1, numel(calls)) + 1}();');
    catch
    end
end
end

function kilobytes = resident_kilobytes()
[status, text] = system(sprintf('grep VmRSS /proc/%d/status', getpid()));
check(status == 0, 'cannot read the resident size');
kilobytes = sscanf(text, 'VmRSS: %d');
end
