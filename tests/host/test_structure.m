function cases = test_structure()
cases = {
    'writers refuse, before writing anything, what would leave an HDU unreadable', @refused_structure
    'structural keywords of extensions are skipped by cardstore, so a header read back is stored back', @structure_skipped
    'scaling fields under other spellings are the keywords they name', @scaling_spellings
    'a HIERARCH keyword is written whenever its name and value fit one card', @hierarch_fits
    };
end

% extensions.fits: a primary header without data, image extensions 1 and 2,
% and a binary table in extension 3.
function refused_structure(context)
% The hint of a file cut short, which the table that runs past the end of
% its file gets: test_hints.
hint = warning('off', 'tembra:cutShort');
restore = onCleanup(@() warning(hint));
at = @(file, hdu) sprintf('%s[%d]', file, hdu);
rows = {
    'carddrop of PCOUNT', 'extensions.fits', @(f) carddrop(at(f, 1), 'PCOUNT'), ...
    'Could not delete keyword.', sprintf('19 It is forbidden to delete the keyword ''PCOUNT''\n')
    'carddrop of TFIELDS', 'extensions.fits', @(f) carddrop(at(f, 3), 'TFIELDS'), ...
    'Could not delete keyword.', sprintf('19 It is forbidden to delete the keyword ''TFIELDS''\n')
    'carddrop of XTENSION', 'extensions.fits', @(f) carddrop(at(f, 2), ' xtension'), ...
    'Could not delete keyword.', sprintf('19 It is forbidden to delete the keyword '' xtension''\n')
    'pixstore into a table', 'extensions.fits', @(f) pixstore(at(f, 3), int16([1 2]), struct('FOO', 1)), ...
    'Could not resize FITS file image.', sprintf('14 An error occurred: 233\nwarning: pixstore: ''%%s'' selects a binary table, not an image: hduinfo lists the HDUs of the file and their types.\n')
    'cardstore into a table that runs past the end of its file', 'table_past_end.fits', ...
    @(f) cardstore(at(f, 1), struct('A', 1)), ...
    'Could not open file for writing.', sprintf('23 An error occurred: 107\n')
    'pixstore into a table that runs past the end of its file', 'table_past_end.fits', ...
    @(f) pixstore(at(f, 1), int16(1)), ...
    'Could not open file for writing.', sprintf('23 An error occurred: 107\n')
    };
for k = 1:size(rows, 1)
    file = copy_fixture(context, rows{k, 2});
    before = file_bytes(file);
    [message, output] = capture_error(@() rows{k, 3}(file));
    % A hint after the line names the file and HDU; Octave adds the calls
    % it came from.
    expected = strrep(rows{k, 5}, '%s', at(file, 3));
    hinted = ~isempty(strfind(expected, 'warning: '));
    check(strcmp(message, rows{k, 4}) && (strcmp(output, expected) || (hinted && strncmp(output, expected, numel(expected)))), ...
          '%s: %s / %s', rows{k, 1}, message, output);
    check(isequal(file_bytes(file), before), '%s changed the file', rows{k, 1});
end
end

function structure_skipped(context)
file = copy_fixture(context, 'extensions.fits');
before = file_bytes(file);
cardstore([file '[3]'], struct('XTENSION', 'IMAGE', 'PCOUNT', 3, 'GCOUNT', 2, 'TFIELDS', 3, 'TFORM1', 'E'));
check(isequal(file_bytes(file), before), 'structural keywords of the table were written');
for hdu = {'[1]', '[3]'}
    copy = [file hdu{1}];
    cardstore(copy, cardload(copy));
end
check_fitsverify(file);
check(isequal(astro_image(file, 1), reshape(0:5, 3, 2)), 'extension 1 no longer reads');
end

function scaling_spellings(context)
% Over an unsigned 16-bit image, a BZERO field named with a HIERARCH prefix
% or outer blanks sets BZERO like a plain one: the values fit, the keyword
% stays.
data = uint16([1; 40000]);
for name = {'BZERO', ' BZERO', 'HIERARCH BZERO'}
    file = copy_fixture(context, 'bzero_fits.fits');
    h = struct();
    h.(name{1}) = 32768;
    pixstore(file, data, h);
    check(astro_card(file, 'BZERO') == 32768, 'field ''%s'': BZERO lost', name{1});
    check(isequal(astro_image(file), double(data)), 'field ''%s'': values', name{1});
end
end

function hierarch_fits(context)
file = fullfile(context.work, 'hierarch.fits');
long = repmat('A', 1, 66);
h = struct();
h.(long) = int32(1);
cardstore(file, h);
check(isequal(astro_card(file, long), 1), 'the 66-character keyword');
cardstore(file, cardload(file));
check_fitsverify(file);
check_failure(@() cardstore(file, struct(repmat('B', 1, 70), int32(12))), 'Could not write key.', ...
              sprintf('27 An error occurred: 207\n. Could not write key for field ''%s''.', repmat('B', 1, 70)));
end
