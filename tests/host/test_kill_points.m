function cases = test_kill_points()
cases = {
    'every writer of headers and images killed at each of its writes, syncs and renames leaves the old file or the new one', @killed_at_each_call
    };
end

function killed_at_each_call(context)
long_name = [repmat('n', 1, 245) '.fits'];
kill_each_call(context, {
    % name, file name, code that makes the old file ('' for none), the write
    'pixstorebox in place', 'target.fits', 'pixstore(f, zeros(200, 100))', 'pixstorebox(f, ones(150, 60), [20 30])'
    'cardstore in place', 'target.fits', 'pixstore(f, magic(8), struct(''A'', 1))', 'cardstore(f, struct(''A'', 2, ''B'', ''text''))'
    'carddrop', 'target.fits', 'pixstore(f, magic(8), struct(''A'', 1, ''B'', 2))', 'carddrop(f, ''A'')'
    'pixstore over a file of two links', 'linked.fits', 'pixstore(f, magic(8))', 'pixstore(f, reshape(1:6000, 60, 100))'
    'pixstore by a copy', 'target.fits', 'pixstore(f, magic(8))', 'pixstore(f, reshape(1:6000, 60, 100))'
    'pixstore of a new file', 'target.fits', '', 'pixstore(f, reshape(1:6000, 60, 100))'
    'pixstore anew over a file', 'target.fits', 'pixstore(f, magic(8))', 'pixstore([''!'' f], int16(magic(5)))'
    'pixstore appending an extension', 'target.fits', 'pixstore(f, magic(8)); pixstore([f ''[1]''], int16(magic(5)))', 'pixstore([f ''[2]''], reshape(1:6000, 60, 100))'
    'pixstore appending to a new file', 'target.fits', '', 'pixstore([f ''[1]''], reshape(1:6000, 60, 100))'
    'cardstore of a long name', long_name, 'pixstore(f, magic(8))', 'cardstore(f, struct(''A'', repmat(''x'', 1, 5000)))'
    });
end
