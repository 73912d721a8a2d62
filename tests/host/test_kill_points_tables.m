function cases = test_kill_points_tables()
cases = {
    'every writer of tables and compressed images killed at each of its writes, syncs and renames leaves the old file or the new one', @killed_at_each_call
    };
end

function killed_at_each_call(context)
kill_each_call(context, {
    % name, file name, code that makes the old file ('' for none), the write
    'pixstore of a compressed image between extensions', 'target.fits', 'pixstore(f, magic(8)); pixstore([f ''[1]''], int16(magic(30))); pixstore([f ''[2]''], int16(magic(5)))', 'pixstore([f ''[1][compress R 10,10]''], int16(reshape(1:6000, 60, 100)))'
    'pixstore appending a compressed image', 'target.fits', 'pixstore(f, magic(8))', 'pixstore([f ''[+][compress]''], int16(reshape(1:6000, 60, 100)))'
    'pixstorebox into a compressed image', 'target.fits', 'pixstore(f, magic(8)); pixstore([f ''[1][compress GZIP_2]''], int16(zeros(60, 100)))', 'pixstorebox([f ''[1]''], int16(ones(20, 10)), [3 3])'
    'colstore of a new file', 'target.fits', '', 'colstore(f, struct(''A'', (1:3000)'', ''V'', {num2cell(1:3000)''}))'
    'colstore appending a table', 'target.fits', 'pixstore(f, magic(8))', 'colstore([f ''[+]''], struct(''A'', (1:3000)''))'
    'colstore replacing a table', 'target.fits', 'colstore(f, struct(''A'', (1:50)'')); pixstore([f ''[+]''], magic(8))', 'colstore([f ''[1]''], struct(''B'', int16(1:6000)''))'
    'rowstore in place', 'target.fits', 'colstore(f, struct(''A'', (1:3000)''))', 'rowstore([f ''[1]''], struct(''A'', -(1:1000)''), 700)'
    'rowstore appending rows', 'target.fits', 'colstore(f, struct(''A'', (1:100)''))', 'rowstore([f ''[1]''], struct(''A'', (1:3000)''), 101)'
    'rowstore appending by [+] through a copy', 'target.fits', 'colstore(f, struct(''V'', {{1; [2 3]}}))', 'rowstore([f ''[+]''], struct(''V'', {num2cell(1:500)''}), [])'
    });
end
