function cases = test_hints()
cases = {
    'a primary HDU without image names the first extension that holds one, and that name reads it', @image_in_extension
    'no extension hint where no extension has an image, one is refused on the way, or the name selects an HDU', @no_extension_hint
    'every function names a directory given as the file, and says that an existing file is not FITS', @file_hints
    'no file hint for a missing file or a FITS file cut short', @no_file_hint
    };
end

% The readers of an HDU of NAXIS axes that they do not read, which fail at
% 12 with status 320.
function calls = image_readers(naxis)
calls = {
    'pixload', @(f) pixload(f)
    'pixloadbox', @(f) pixloadbox(f, ones(1, naxis), ones(1, naxis))
    };
end

% Runs CALL on FILE, which must fail. Returns what was printed, the
% identifier and text of the last warning ('' for none) and the error's
% identifier.
function [output, warning_id, warning_text, error_id] = failing_call(call, file)
lastwarn('', '');
[~, output, error_id] = capture_error(@() call(file));
[warning_text, warning_id] = lastwarn();
end

% NAME failed on FILE with a numbered line first and then the hint of
% IDENTIFIER whose text is TEXT.
function check_hint(name, output, warning_id, warning_text, identifier, text)
check(strcmp(warning_id, identifier), '%s: warning ''%s'' (%s), expected %s', name, warning_text, warning_id, identifier);
check(strcmp(warning_text, [name ': ' text]), '%s: warning ''%s'', expected ''%s''', name, warning_text, text);
% Octave adds the calls the warning came from.
after_line = output(find(output == sprintf('\n'), 1) + 1:end);
expected = sprintf('warning: %s: %s\n', name, text);
check(~isempty(regexp(output, '^\d+ +An error occurred: \d+\n', 'once')) && strncmp(after_line, expected, numel(expected)), ...
      '%s: printed ''%s'': not the numbered line, then the hint', name, output);
end

function image_in_extension(context)
rows = {
    'extensions.fits', 1, int16([0 3; 1 4; 2 5])
    'image_after_table.fits', 3, uint8([1 2; 3 4])
    'extension_naxis104.fits', 1, uint8(7)
    };
readers = image_readers(0);
for k = 1:size(rows, 1)
    file = fullfile(context.fixtures, rows{k, 1});
    extension_name = sprintf('%s[%d]', file, rows{k, 2});
    text = sprintf('''%s'' holds no image in its primary HDU; the first image is in extension %d: read it as ''%s''.', ...
                   file, rows{k, 2}, extension_name);
    for r = 1:size(readers, 1)
        [output, warning_id, warning_text, error_id] = failing_call(readers{r, 2}, file);
        check(strcmp(error_id, 'tembra:read'), '%s: error %s', rows{k, 1}, error_id);
        check(strncmp(output, sprintf('12 An error occurred: 320\n'), 26), '%s: printed %s', rows{k, 1}, output);
        check_hint(readers{r, 1}, output, warning_id, warning_text, 'tembra:imageInExtension', text);
    end
    check_equal(pixload(extension_name), rows{k, 3}, ['the image the hint names in ' rows{k, 1}]);
end
end

function no_extension_hint(context)
rows = {
    'table_only.fits', 0            % a table is no image
    'naxis0.fits', 0                % no extension at all
    'hostile_before_image.fits', 0  % the first extension is refused: nothing after it is looked at
    'ten_axes.fits', 10             % the primary HDU has an image, of axes the readers do not take
    'extensions.fits[0]', 0         % the name selects the primary HDU itself
    };
for k = 1:size(rows, 1)
    file = fullfile(context.fixtures, rows{k, 1});
    readers = image_readers(rows{k, 2});
    for r = 1:size(readers, 1)
        [output, warning_id] = failing_call(readers{r, 2}, file);
        check(strcmp(output, sprintf('12 An error occurred: 320\n')) && isempty(warning_id), ...
              '%s %s: printed ''%s'', warning %s', readers{r, 1}, rows{k, 1}, output, warning_id);
    end
end
end

function file_hints(context)
% Every function on a directory and on a text file: {name, identifier,
% format of the hint's text}.
rows = {
    context.work, 'tembra:isDirectory', '''%s'' is a directory, not a FITS file.'
    copy_fixture(context, 'not_fits.txt'), 'tembra:notFits', '''%s'' exists but is not a FITS file.'
    copy_fixture(context, 'gzip_declares_4gb.fits.gz'), 'tembra:damagedCompressed', ...
    ['''%s'' is compressed and declares more unpacked bytes than its packed data can hold: the file is damaged, ' ...
     'and was neither read nor written.']
    };
calls = every_function();
for r = 1:size(rows, 1)
    file = rows{r, 1};
    for k = 1:size(calls, 1)
        [output, warning_id, warning_text, error_id] = failing_call(calls{k, 2}, file);
        check(strcmp(error_id, 'tembra:open'), '%s: error %s', calls{k, 1}, error_id);
        check_hint(calls{k, 1}, output, warning_id, warning_text, rows{r, 2}, sprintf(rows{r, 3}, file));
    end
end
end

function no_file_hint(context)
calls = every_function();
files = {fullfile(context.work, 'no-such-folder', 'a.fits'), copy_fixture(context, 'truncated_header.fits')};
for f = 1:numel(files)
    for k = 1:size(calls, 1)
        [output, warning_id] = failing_call(calls{k, 2}, files{f});
        check(isempty(warning_id) && isempty(strfind(output, 'warning')), '%s %s: printed ''%s''', ...
              calls{k, 1}, files{f}, output);
    end
end
end
