function cases = test_cardload()
cases = {
    'cardload refuses wrong argument counts and kinds before any file work', @argument_errors
    'cardload types every worked-example card as the header convention says', @typed_fields
    'cardload reads cards of real headers as astropy reads them', @real_cards
    'cardload''s second result holds the comments of the keywords and the text of every commentary card', @comments
    'cardload''s comments are those astropy reads, long strings'' joined over their cards', @astropy_comments
    'cardload reads the header of the HDU the name selects', @selected_hdu
    'cardload''s third result holds the cards as the file stores them through END, as astropy reads them', @stored_cards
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
check_failure(@() four_results(5), 'Too many output arguments.', '');
check_failure(@() cardload(5), 'Input must be a string (filename).', '');
check_failure(@() cardload(''), 'Input must be a row vector string (filename).', '');
check_failure(@() cardload(['ab'; 'cd']), 'Input must be a row vector string (filename).', '');
end

function stored_cards(context)
% Separators, blank cards before END, long strings over their CONTINUE
% cards, HIERARCH cards; extensions selected by number, by name and version.
astro('extensions', fullfile(context.work, 'extensions.fits'));
cases = {
    fullfile(context.fixtures, 'hst_style.fits'), 0:2
    fullfile(context.fixtures, 'real_cards.fits'), 0
    fullfile(context.fixtures, 'blank_cards.fits'), 0:1
    fullfile(context.fixtures, 'many_cards.fits'), 0
    fullfile(context.work, 'extensions.fits'), 0:5
    };
for k = 1:size(cases, 1)
    file = cases{k, 1};
    for hdu = cases{k, 2}
        name = sprintf('%s[%d]', file, hdu);
        [h, c, cards] = cardload(name);
        check_equal(cards, char(astro('cards', file, sprintf('%d', hdu))), [name ' cards']);
        check_equal(cards(end, :), sprintf('%-80s', 'END'), [name ' ends with END']);
        % The first two results are those of calls that ask for fewer.
        [h2, c2] = cardload(name);
        check(isequal(h, h2, cardload(name)) && isequal(c, c2), '%s: the struct or comments differ', name);
    end
end
file = fullfile(context.fixtures, 'hst_style.fits');
[~, ~, by_name] = cardload([file '[SCI,2]']);
[~, ~, by_number] = cardload([file '[2]']);
check_equal(by_name, by_number, 'the cards of [SCI,2]');
[~, ~, cards] = cardload(file);
check_equal(cards(end - 3:end, :), [repmat(' ', 3, 80); sprintf('%-80s', 'END')], 'blank cards before END');
check_equal(size(cards), [40 80], 'the size of the cards');
% A tile-compressed image gives the cards of its own header, as CFITSIO
% makes them of its table's.
[h, ~, cards] = cardload(fullfile(context.work, 'extensions.fits[6]'));
check(strncmp(cards(1, :), 'XTENSION= ''IMAGE   ''', 20) && strcmp(deblank(cards(end, :)), 'END'), ...
      'the cards of a compressed image: %s ... %s', cards(1, :), cards(end, :));
check_equal(cellstr(cards(strncmp(cellstr(cards), 'NAXIS3', 6), 1:30)), {sprintf('NAXIS3  = %20d', h.NAXIS3)}, ...
            'NAXIS3 of the compressed image');
end

function four_results(name)
[a, b, c, d] = cardload(name); %#ok<ASGLU>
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
% exponents, integers beyond int32, int64 (uint64) and uint64, a leading +, complex values,
% HIERARCH names, long strings, and commentary text holding an equals sign.
file = fullfile(context.fixtures, 'real_cards.fits');
h = cardload(file);
cards = astro('header', file);
expected = {
    'TARGNAME', 'NGC104'; 'OBSERVER', 'O''Hara'; 'DATAMIN', 0.5; 'DISPMIN', -7e-09
    'DISPMAX', 7e10; 'MJDREFF', 7.428703703703703e-4; 'SCALE', 15; 'DSUN_REF', int64(149597870691)
    'BZERO', int64(2147483648); 'UZERO64', uint64(9223372036854775808); 'OFFSET', int32(5); 'GAIN', 2.5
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

function comments(context)
[h, c] = cardload(fullfile(context.fixtures, 'cards.fits'));
check_equal(fieldnames(c), fieldnames(h), 'the fields of the comments');
expected = {
    'ORIGIN', 'it''s here'; 'UNDEF', 'no value'; 'DUPKEY', 'first of two'; 'OBJECT', 'target name'; 'OFFSET', ''
    'HISTORY', {'  flat field applied'; '  reduced with a=b'}; 'COMMENT', {'  a comment'; 'text from column 9'}
    };
for k = 1:size(expected, 1)
    check_equal(c.(expected{k, 1}), expected{k, 2}, ['comment of ' expected{k, 1}]);
end
[~, c] = cardload(fullfile(context.fixtures, 'real_cards.fits'));
check_equal(c.('ESO DET CHIP TEMP'), 'C', 'a HIERARCH comment');
check_equal(c.(''), {'blank with = 7'}, 'the text of a blank-name card');
for name = fieldnames(c)'
    value = c.(name{1});
    check((ischar(value) && size(value, 1) <= 1) || iscellstr(value), 'comment of %s: %s', name{1}, class(value));
end
end

% Every valued keyword of FILE has the comment astropy reads for its first
% card; COMMENT, HISTORY and blank cards, the texts of all their cards in
% card order.
function check_astropy_comments(file)
[~, c] = cardload(file);
cards = astro('comments', file);
texts = struct('COMMENT', {{}}, 'HISTORY', {{}});
texts.('') = {};
joined = {};
for k = 1:size(cards, 1)
    [name, comment, commentary] = deal(cards{k}{:});
    if commentary
        texts.(name){end + 1, 1} = comment;
        % astropy joins a stray CONTINUE card into the commentary card
        % before it.
        if ~isempty(strfind(comment, 'CONTINUE  '))
            joined{end + 1} = name;
        end
    elseif ~commentary && isfield(c, name) && ~strcmp(name, 'CONTINUE') && ...
            ~any(cellfun(@(card) strcmp(card{1}, name), cards(1:k - 1)))
        check_equal(c.(name), comment, sprintf('%s: comment of %s', file, name));
    end
end
for name = fieldnames(texts)'
    if ~isempty(texts.(name{1})) && ~any(strcmp(joined, name{1}))
        check_equal(c.(name{1}), texts.(name{1}), sprintf('%s: the %s texts', file, name{1}));
    end
end
end

function astropy_comments(context)
for name = {'real_cards.fits', 'cards.fits'}
    check_astropy_comments(fullfile(context.fixtures, name{1}));
end
file = fullfile(context.work, 'long.fits');
cardstore(file, struct('LONG', repmat('ab', 1, 60), 'N', 1), struct('LONG', 'the comment of a long string', 'N', 'n'));
check_astropy_comments(file);
[~, c] = cardload(file);
check_equal(c.LONG, 'the comment of a long string', 'the comment of a long string');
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
