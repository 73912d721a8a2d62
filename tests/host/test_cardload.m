function cases = test_cardload()
cases = {
    'cardload refuses wrong argument counts and kinds before any file work', @argument_errors
    'cardload types every worked-example card as the header convention says', @typed_fields
    'cardload reads cards of real headers as astropy reads them', @real_cards
    'cardload reads the header of the HDU the name selects', @selected_hdu
    'cardload keeps card order and skips the four fixed forms', @field_order
    'cardload gives a repeated name one field holding the first card', @repeated_names
    'cardload delivers its struct when called as a statement', @statement_call
    'cardload reports a missing, a non-FITS and a truncated file at site 1', @unreadable_files
    'cardload refuses a file name that would reach CFITSIO truncated', @truncated_names
    };
end

function argument_errors(context)
file = fullfile(context.fixtures, 'cards.fits');
check_failure(@() cardload(), 'One input required.', '');
check_failure(@() cardload(file, 'b'), 'One input required.', '');
check_failure(@() two_results(5), 'Too many output arguments.', '');
check_failure(@() cardload(5), 'Input must be a string (filename).', '');
check_failure(@() cardload(''), 'Input must be a row vector string (filename).', '');
check_failure(@() cardload(['ab'; 'cd']), 'Input must be a row vector string (filename).', '');
end

function two_results(name)
[a, b] = cardload(name); %#ok<ASGLU>
end

function typed_fields(context)
h = cardload(fullfile(context.fixtures, 'cards.fits'));
expected = {
    'BITPIX', int32(16); 'NAXIS', int32(0); 'BSCALE', 1; 'EXPTIME', 1000
    'LEVEL', -50; 'RATIO', int32(12); 'OBJECT', 'M31'; 'NOTE', 'a b/c'
    'BLANKS', '    '; 'REMARK', 'can''t'; 'ORIGIN', 'lab'
    'GROUPS', true; 'FLAG', false; 'UNDEF', 0; 'OFFSET', int32(5); 'CPLX', complex(1.5, 2)
    'DATE-OBS', '2001-02-03'; 'TEL AIRM', 1.234; 'HISTORY', 0; 'COMMENT', 0
    'CONTINUE', 0; 'UNTERM', 'ab'; 'HUGE', int64(99999999999); 'TOM', true
    'NEGHUGE', int64(-99999999999); 'HALF', 0.5; 'NEGHALF', -2.5
    'DIGITS', int32(12); '', 0; repmat('X', 1, 80), 0
    };
for k = 1:size(expected, 1)
    name = expected{k, 1};
    check(isfield(h, name), 'no field ''%s''', name);
    check_equal(h.(name), expected{k, 2}, ['field ' name]);
end
for name = {'NULLSTR', 'LONE'}
    value = h.(name{1});
    check(ischar(value) && isempty(value), 'field %s is not an empty char', name{1});
end
end

function real_cards(context)
% Quotes in comments, doubled quotes, exponents without a point, D
% exponents, integers beyond int32 and int64, a leading +, complex values,
% HIERARCH names, long strings, and commentary text holding an equals sign.
file = fullfile(context.fixtures, 'real_cards.fits');
h = cardload(file);
cards = astro('header', file);
expected = {
    'TARGNAME', 'NGC104'; 'OBSERVER', 'O''Hara'; 'DATAMIN', 0.5; 'DISPMIN', -7e-09
    'DISPMAX', 7e10; 'MJDREFF', 7.428703703703703e-4; 'SCALE', 15; 'DSUN_REF', int64(149597870691)
    'BZERO', int64(2147483648); 'UZERO64', 2^63; 'OFFSET', int32(5); 'GAIN', 2.5
    'CPLX', complex(1.5, 2); 'CPLXINT', complex(3, -4); 'ESO DET CHIP TEMP', -120.5
    'ESO DET CHIP NAME', 'CCD-44'; 'ESO INS FILT1 ID', 'B'
    'LONGSTR', 'This value is continued over three cards and ends here.'; 'AFTER', int32(1)
    'ESO OBS TEXT', 'goes on over a second card'
    };
for k = 1:size(expected, 1)
    name = expected{k, 1};
    check(isfield(h, name), 'no field ''%s''', name);
    check_equal(h.(name), expected{k, 2}, ['field ' name]);
    card = cards{find(cellfun(@(c) strcmp(c{1}, name), cards), 1)};
    check_astro_value(h.(name), card, ['astropy ' name]);
end
for name = {'HISTORY', 'COMMENT', '', 'CONTINUE'}
    check_equal(h.(name{1}), 0, ['commentary ' name{1}]);
end
check(~isfield(h, 'HIERARCH'), 'HIERARCH cards collapsed into one field');
end

function selected_hdu(context)
file = fullfile(context.fixtures, 'extensions.fits');
check_equal(cardload(file).ORIGIN, 'primary', 'plain name');
check_equal(cardload([file '[1]']).ORIGIN, 'sci', 'first extension');
check_equal(cardload([file '[DQ]']).EXTNAME, 'DQ', 'extension by name');
end

function field_order(context)
names = fieldnames(cardload(fullfile(context.fixtures, 'cards.fits')));
check_equal(names(1:4)', {'BITPIX', 'NAXIS', 'BSCALE', 'EXPTIME'}, 'first fields');
for skipped = {'SIMPLE', 'EXTEND', 'LONGSTRN'}
    check(~any(strcmp(names, skipped{1})), '%s was not skipped', skipped{1});
end
end

function repeated_names(context)
h = cardload(fullfile(context.fixtures, 'cards.fits'));
check_equal(h.DUPKEY, int32(1), 'first DUPKEY card');
names = fieldnames(h);
check(sum(strcmp(names, 'HISTORY')) == 1, 'HISTORY appears more than once');
end

function statement_call(context)
file = fullfile(context.fixtures, 'u8.fits');
cardload(file);
check_equal(ans.NAXIS1, int32(3), 'ans.NAXIS1'); %#ok<NOANS>
end

function unreadable_files(context)
for name = {'missing.fits', 'not_fits.txt', 'truncated_header.fits'}
    file = fullfile(context.fixtures, name{1});
    [message, output] = capture_error(@() cardload(file));
    check(strcmp(message, 'Unable to open FITS file.'), '%s: message %s', name{1}, message);
    % The hint that the text file is not FITS follows the line.
    check(~isempty(regexp(output, '^1  An error occurred: \d+\n', 'once')), '%s: printed %s', name{1}, output);
end
[message, output] = capture_error(@() cardload(char(zeros(1, 0))));
check(strcmp(message, 'Unable to open FITS file.') && strncmp(output, '1  ', 3), ...
      'an empty 1x0 name does not reach the reader');
end

function truncated_names(context)
file = fullfile(context.fixtures, 'u8.fits');
check_failure(@() cardload([file char(0) 'x']), 'Input must be a row vector string (filename).', '');
end
