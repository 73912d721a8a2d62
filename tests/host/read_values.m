function pixels = read_values(values_file, class_name, shape)
% Reads the values that astro.py wrote to VALUES_FILE, of CLASS_NAME, and
% deletes the file; the array has the shape astro.py printed (NAXIS1 first).
fid = fopen(values_file, 'r');
values = fread(fid, Inf, [class_name '=>' class_name]);
fclose(fid);
delete(values_file);
shape = shape(:)';
if numel(shape) == 1
    shape = [shape 1];
end
pixels = reshape(values, shape);
end
