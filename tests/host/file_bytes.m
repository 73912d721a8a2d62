function bytes = file_bytes(file)
% Every byte of FILE, to show that a failed call left it as it was.
fid = fopen(file, 'r');
check(fid >= 0, 'cannot open %s', file);
bytes = fread(fid, Inf, 'uint8=>uint8');
fclose(fid);
end
