function cases = test_cardstore()
cases = {
    'cardstore refuses wrong argument counts and kinds before any file work', @argument_errors
    'cardstore writes each host class with its keyword type', @value_classes
    'cardstore writes reals with the digits that read back exactly', @exact_numbers
    'cardstore writes text fields whole, column by column and in long-string form', @text_values
    'cardstore skips structural names in any case and END, leaving a valid file', @forbidden_names
    'cardstore skips structural names spelt with outer blanks or a HIERARCH prefix, CONTINUE and a bare HIERARCH', @other_spellings
    'cardstore adds commentary text as new cards and skips commentary without text', @commentary
    'cardstore warns about fields without a scalar value and goes on', @non_scalar_warnings
    'cardstore refuses a scalar of a class without keyword type at site 25 before any file work', @unsupported_classes
    'cardstore refuses values and names CFITSIO cannot write whole at site 27 before any file work', @unwritable_value
    'cardstore writes HIERARCH names as long as their card leaves room for the value', @hierarch_room
    'cardstore appends new keywords with the cards its updates of them give, once for every spelling', @new_and_updated_cards
    'cardstore creates a missing file with a 1x1 byte image, then opens it', @new_file
    'cardstore writes the first element of a struct array', @struct_array
    'cardstore takes back a header that cardload returned', @round_trip
    'cardstore writes the char fields of its third argument as the comments of the keywords of the same name', @comments
    'cardstore takes back the header and comments that cardload returned', @comments_round_trip
    'cardstore writes the commentary texts of its third argument after the cards of their name, but those already held', @commentary_copy
    'cardstore writes a cell array or char matrix of commentary text one card per cell or row', @commentary_lines
    'cardstore(f, h, c) of what cardload returned keeps separators of both kinds, cards without value and the blank cards before END, byte for byte, time after time', @separators_round_trip
    'a text added at the end of the blank-name, COMMENT or HISTORY cells adds that one card, after the last card of its kind', @commentary_added
    'a text of the header''s own HISTORY or COMMENT goes after the commentary the comments copy, once', @header_text_after_copied
    'cardstore leaves a card without value as it is while its field is double 0, and writes the value a field changes it to', @undefined_values
    'cardstore writes into the HDU the name selects and creates no file for a missing one', @selected_hdu
    'a tile-compressed image shows its own header to cardload, cardstore and carddrop, and stays valid', @compressed_header
    'every writer keeps CHECKSUM and DATASUM true where the HDU had them, never certifies damaged data, and adds none elsewhere', @checksums
    'cardstore and pixstorebox keep the scaling of an image that holds pixels, with the warning tembra:scalingKept', @scaling_kept
    'cardstore of values the cards hold leaves the file byte for byte; a changed real takes its shortest form', @unchanged_cards
    'cardstore reports a file it cannot open for writing at site 23', @unwritable_file
    'cardstore reports a directory given as the file at site 23', @directory_name
    };
end

function argument_errors(context)
file = fullfile(context.work, 'a.fits');
s.A = 1;
check_failure(@() cardstore(file), 'Exactly two inputs required.', '');
check_failure(@() cardstore(file, s, s, 1), 'Exactly two inputs required.', '');
for comments = {1, 'text', {s}, struct('A', {'a', 'b'}), struct([])}
    check_failure(@() cardstore(file, s, comments{1}), 'The comments must be a 1x1 struct array.', '');
end
check_failure(@() with_result(file, s), 'Too many output arguments.', '');
check_failure(@() cardstore(5, s), 'Input must be a string (filename).', '');
check_failure(@() cardstore([file; file], s), 'Input must be a row vector string (filename).', '');
check_failure(@() cardstore(file, 5), 'The header must be a 1x1 struct array.', '');
check_failure(@() cardstore(file, {s}), 'The header must be a 1x1 struct array.', '');
check(~exist(file, 'file'), 'a refused call created the file');
end

function comments(context)
file = fullfile(context.work, 'comments.fits');
pixstore(file, uint8(1), struct('OLD', 1, 'KEEP', 2));
cardstore(file, struct('KEEP', 3), struct('KEEP', 'kept'));
h = struct('OLD', 5, 'TEXT', 'abc', 'FLAG', true, 'REAL', 2.5, 'SINGLE', single(1.5), 'CPLX', 1 + 2i, ...
           'BIG', uint64(18446744073709551615), 'LONG', repmat('x', 1, 90), 'KEEP', 4, 'NONE', 1, ...
           'NUMBER', 2, 'HISTORY', 'a step', 'ESO DET TEMP', -120.5);
c = struct('OLD', 'now commented', 'TEXT', 'of a string', 'FLAG', 'of a logical', 'REAL', 'of a real', ...
           'SINGLE', 'of a single', 'CPLX', 'of a complex', 'BIG', 'beyond int64', 'LONG', 'of a long string', ...
           'NUMBER', 7, 'HISTORY', 'no comment', 'ESO DET TEMP', 'C', 'UNUSED', 'no such keyword');
cardstore(file, h, c);
cards = astro('comments', file);
comment_of = @(name) cards{find(cellfun(@(card) strcmp(card{1}, name), cards), 1)}{2};
for name = {'OLD', 'TEXT', 'FLAG', 'REAL', 'SINGLE', 'CPLX', 'BIG', 'LONG', 'ESO DET TEMP'}
    check_equal(comment_of(name{1}), c.(name{1}), ['comment of ' name{1}]);
end
% Keywords without a char comment keep the one they had, or get none.
check_equal(comment_of('KEEP'), 'kept', 'an updated keyword without comment');
check_equal(comment_of('NONE'), '', 'a new keyword without comment');
check_equal(comment_of('NUMBER'), '', 'a comment that is no char');
check_equal(cardload(file).HISTORY, 0, 'HISTORY');
check(~any(cellfun(@(card) strcmp(card{2}, 'no comment') || strcmp(card{1}, 'UNUSED'), cards)), ...
      'the comment of a commentary field, or one without keyword, was written');
check_fitsverify(file);
% A comment longer than the card leaves is cut; text CFITSIO cannot write
% is refused before the file is touched.
cardstore(file, struct('CUT', 1), struct('CUT', repmat('c', 1, 100)));
cut = comment_of_file(file, 'CUT');
check(numel(cut) > 40 && all(cut == 'c'), 'a long comment: ''%s''', cut);
before = file_bytes(file);
check_failure(@() cardstore(file, struct('BAD', 1), struct('BAD', sprintf('tab\there'))), 'Could not write key.', ...
              sprintf('27 An error occurred: 207\n. Could not write key for field ''BAD''.'));
check(isequal(file_bytes(file), before), 'a refused comment changed the file');
end

function comment = comment_of_file(file, name)
cards = astro('comments', file);
comment = cards{find(cellfun(@(card) strcmp(card{1}, name), cards), 1)}{2};
end

function comments_round_trip(context)
source = fullfile(context.fixtures, 'real_cards.fits');
[h, c] = cardload(source);
file = fullfile(context.work, 'copy.fits');
cardstore(file, h, c);
[h2, c2] = cardload(file);
% CFITSIO writes at most 72 characters of a comment; a long string's
% comment joined over its cards may be longer.
for name = fieldnames(h)'
    if ischar(c.(name{1})) && ~any(strcmp(name{1}, {'CONTINUE', 'BITPIX', 'NAXIS'})) && isfield(c2, name{1}) && ...
       numel(c.(name{1})) <= 72
        check_equal(c2.(name{1}), c.(name{1}), ['comment of ' name{1}]);
    end
end
check_equal(h2.TARGNAME, h.TARGNAME, 'a value');
end

function with_result(file, s)
x = cardstore(file, s); %#ok<NASGU>
end

function value_classes(context)
% Each class with its keyword type; astropy's exact reading of the value
% (see astro.py) must be the value written.
file = fullfile(context.work, 'classes.fits');
fields = {
    'LTRUE', true, 'logical'
    'LFALSE', false, 'logical'
    'DBL', 2.5, 'float'
    'SGL', single(0.5), 'float'
    'I8', int8(-5), 'int'
    'U8', uint8(200), 'int'
    'I16', int16(-3), 'int'
    'U16', uint16(65535), 'int'
    'I32', int32(-2147483648), 'int'
    'U32', uint32(4294967295), 'int'
    'I64', intmin('int64'), 'int'
    'I64MAX', intmax('int64'), 'int'
    'U64', intmax('uint64'), 'int'
    'CPLX', complex(1.5, 2), 'complex'
    'CSGL', complex(single(0.25), single(-3)), 'complex'
    };
s = struct();
for k = 1:size(fields, 1)
    s.(fields{k, 1}) = fields{k, 2};
end
cardstore(file, s);
cards = astro('header', file);
for k = 1:size(fields, 1)
    [value, kind, exact] = astro_card(cards, fields{k, 1});
    written = fields{k, 2};
    check(strcmp(kind, fields{k, 3}), '%s written as %s, expected %s', fields{k, 1}, kind, fields{k, 3});
    switch kind
        case 'logical'
            check(value == written, '%s holds %d', fields{k, 1}, value);
        case 'int'
            % disp prints every 64-bit integer exactly.
            digits = strtrim(disp(written));
            check(strcmp(exact, digits), '%s holds %s, expected %s', fields{k, 1}, exact, digits);
        case 'float'
            check(strcmp(exact, num2hex(double(written))), '%s holds %s', fields{k, 1}, exact);
        case 'complex'
            check(isequal(exact, {num2hex(real(double(written))); num2hex(imag(double(written)))}), ...
                  '%s holds %s', fields{k, 1}, strjoin(exact', ' '));
    end
end
check_fitsverify(file);
end

function exact_numbers(context)
% Doubles read back bit for bit through cardload and astropy; singles
% come back as doubles that convert back to the same single.
file = fullfile(context.work, 'numbers.fits');
values = {pi, realmax, -realmax, realmin, -0, 4.9406564584124654e-324, 1/3, 0.1, 1e22, ...
          single(pi), realmax('single'), realmin('single'), single(1/3), single(-0)};
s = struct();
for k = 1:numel(values)
    s.(sprintf('N%02d', k)) = values{k};
end
cardstore(file, s);
h = cardload(file);
cards = astro('header', file);
for k = 1:numel(values)
    name = sprintf('N%02d', k);
    written = values{k};
    [~, kind, exact] = astro_card(cards, name);
    check(strcmp(kind, 'float') && isa(h.(name), 'double'), '%s: astropy %s, cardload %s', name, kind, class(h.(name)));
    readings = {hex2num(exact), h.(name)};
    for r = 1:2
        check(strcmp(num2hex(cast(readings{r}, class(written))), num2hex(written)), ...
              '%s: reading %d is %s, written %s', name, r, num2hex(readings{r}), num2hex(written));
    end
end
check_fitsverify(file);
end

function text_values(context)
file = fullfile(context.work, 'text.fits');
s.WORD = 'M31';
s.EMPTY = '';
s.GRID = ['abc'; 'def'];
s.LONG = repmat('0123456789', 1, 20);
cardstore(file, s);
expected = {'WORD', 'M31'; 'EMPTY', ''; 'GRID', 'adbecf'; 'LONG', s.LONG};
for k = 1:size(expected, 1)
    [value, kind] = astro_card(file, expected{k, 1});
    check(strcmp(kind, 'string') && strcmp(value, expected{k, 2}), '%s holds ''%s''', expected{k, 1}, value);
end
h = cardload(file);
check_equal(h.WORD, 'M31', 'WORD read back');
check_fitsverify(file);
end

function forbidden_names(context)
file = fullfile(context.work, 'forbidden.fits');
cardstore(file, struct());
before = file_bytes(file);
s = struct('NAXIS', 5, 'NAXIS1', 99, 'NAXISFOO', 1, 'SIMPLE', false, 'BITPIX', 16, ...
           'naxis2', 7, 'Simple', 0, 'bitpix', -32, 'END', 1, 'end', 2);
s.('_nil_') = 3;
cardstore(file, s);
check(isequal(file_bytes(file), before), 'a forbidden field changed the file');
s2 = struct('naxis', 1, 'EXTEND', true);
cardstore(file, s2);
check_fitsverify(file);
[~, kind] = astro_card(file, 'NAXIS');
check(strcmp(kind, 'int'), 'NAXIS lost');
h = cardload(file);
check_equal(h.NAXIS, int32(2), 'NAXIS after a lower-case naxis field');
check_equal(h.NAXIS1, int32(1), 'NAXIS1');
[value, kind] = astro_card(file, 'EXTEND');
check(strcmp(kind, 'logical') && value, 'EXTEND is written');
end

function non_scalar_warnings(context)
file = fullfile(context.work, 'warn.fits');
values = {[], [1 2], int64([1 2]), zeros(0, 3)};
for k = 1:numel(values)
    s = struct('BEFORE', 1, 'K', 0, 'AFTER', 2);
    s.K = values{k};
    lastwarn('');
    output = capture_output(@() cardstore(file, s));
    line = sprintf('26 There exists a non-singleton dimension in the value of ''K''. A scalar is required. The field will be ignored.\n');
    check(strncmp(output, line, numel(line)), 'value %d printed %s', k, output);
    % Octave puts the function's name before a warning with an identifier.
    [message, identifier] = lastwarn();
    check(strcmp(message, 'cardstore: A header field will not be written.') && strcmp(identifier, 'tembra:field'), ...
          'no warning for value %d', k);
    h = cardload(file);
    check(isfield(h, 'AFTER') && ~isfield(h, 'K'), 'value %d: K written or AFTER lost', k);
end
empty_array = struct('NOVALUE', {});
lastwarn('');
output = capture_output(@() cardstore(file, empty_array));
check(strncmp(output, '26 ', 3) && strcmp(lastwarn(), 'cardstore: A header field will not be written.'), ...
      'a struct array without elements: %s', output);
end

% CALL(file) must fail with MESSAGE after printing LINE, and leave an
% existing file as it was and a missing one missing.
function check_refusal(context, call, message, line)
file = fullfile(context.work, 'missing.fits');
check_failure(@() call(file), message, line);
check(~exist(file, 'file'), 'a refused call created the file');
file = copy_fixture(context, 'u8.fits');
before = file_bytes(file);
check_failure(@() call(file), message, line);
check(isequal(file_bytes(file), before), 'a refused call changed the file');
delete(file);
end

function unsupported_classes(context)
values = {{1}, struct('a', 1), @sin};
for k = 1:numel(values)
    s = struct('FIRST', 1, 'BAD', 0, 'LATER', 2);
    s.BAD = values{k};
    check_refusal(context, @(f) cardstore(f, s), 'Cannot continue.', ...
                  sprintf('25 Unsupported data type for header field ''BAD''.\n'));
end
end

function unwritable_value(context)
% Values and names CFITSIO cannot write whole: NaN and Inf (402), text or
% names outside printable ASCII, wildcards, an equals sign, and names too
% long for their card (207).
long_name = repmat('N', 1, 76);
cases = {
    'BAD', NaN, 402
    'BAD', Inf, 402
    'BAD', single(-Inf), 402
    'BAD', complex(1, NaN), 402
    'BAD', [char(197) 'ngstr' char(246) 'm'], 207
    'BAD', ['a' char(7) 'b'], 207
    'BAD', ['a' char(0) 'b'], 207
    'COMMENT', ['caf' char(233)], 207
    'NAXI?', 1, 207
    '*', 1, 207
    'naxi*', 1, 207
    '#', 1, 207
    'A=B', 1, 207
    long_name, repmat('v', 1, 100), 207
    repmat('E', 1, 46), -realmax, 207
    ['ESO ' repmat('X', 1, 40)], repmat('v', 1, 30), 207
    };
for k = 1:size(cases, 1)
    s = struct('FIRST', 1);
    s.(cases{k, 1}) = cases{k, 2};
    s.LAST = 2;
    line = sprintf('27 An error occurred: %d\n. Could not write key for field ''%s''.', cases{k, 3}, cases{k, 1});
    check_refusal(context, @(f) cardstore(f, s), 'Could not write key.', line);
end
end

function hierarch_room(context)
% The longest HIERARCH names that leave room for their value are written
% whole and read back by astropy.
file = fullfile(context.work, 'hierarch.fits');
s = struct();
names = {['ESO ' repmat('D', 1, 41)], ['ESO ' repmat('S', 1, 26)]};
s.(names{1}) = -realmax;
s.(names{2}) = repmat('v', 1, 35);
cardstore(file, s);
h = cardload(file);
cards = astro('header', file);
for k = 1:numel(names)
    check_equal(h.(names{k}), s.(names{k}), names{k});
    [~, ~, exact] = astro_card(cards, names{k});
    if ischar(s.(names{k}))
        check(strcmp(exact, s.(names{k})), '%s in astropy: %s', names{k}, exact);
    else
        check(strcmp(exact, num2hex(s.(names{k}))), '%s in astropy: %s', names{k}, exact);
    end
end
check_fitsverify(file);
end

% New keywords are appended without a look-up through the header. Their
% cards are those that updating the same keywords writes (but for long text
% with quotes, which CFITSIO's update splits otherwise), and a later field
% that names a keyword already written, in another case or with a HIERARCH
% prefix, updates its card.
function new_and_updated_cards(context)
s = struct('EXPTIME', 1.5, 'exptime', 2.5, 'ESO DET CHIP', 'ccd', 'hierarch eso det chip', 'chip 2', ...
           ' HIERARCH  ESO DET CHIP ', int32(3), 'LONGTEXT', repmat('xyz.', 1, 40), 'EMPTY', '', ...
           'BIG', uint64(18446744073709551615), 'NEGATIVE', int64(-9223372036854775807), 'CPLX', complex(1, 0.1), ...
           'CSGL', complex(single(0.1), single(2)), 'FLAG', true, 'SGL', single(0.1), 'QUOTE', 'it''s', ...
           'LONGSTRN', 'mine', 'naxis', 2);
appended = fullfile(context.work, 'appended.fits');
updated = fullfile(context.work, 'updated.fits');
cardstore(appended, s);
cardstore(updated, s);
cardstore(updated, s);
check(isequal(file_bytes(appended), file_bytes(updated)), 'appended cards differ from updated ones');

cards = astro('header', appended);
names = cellfun(@(card) card{1}, cards, 'UniformOutput', false);
for keyword = {'EXPTIME', 'ESO DET CHIP', 'LONGSTRN'}
    check(sum(strcmpi(names, keyword{1})) == 1, '%s not on one card: %s', keyword{1}, strjoin(names, ', '));
end
check(astro_card(cards, 'EXPTIME') == 2.5, 'EXPTIME does not hold the last value');
check(astro_card(cards, 'ESO DET CHIP') == 3, 'ESO DET CHIP does not hold the last value');
check(strcmp(astro_card(cards, 'LONGSTRN'), 'mine'), 'LONGSTRN was appended, not updated');
check(strcmp(astro_card(cards, 'LONGTEXT'), s.LONGTEXT), 'long text not whole');
check(strcmp(astro_card(cards, 'BIG'), '18446744073709551615') || astro_card(cards, 'BIG') == 18446744073709551615, ...
      'uint64 beyond int64 not written');
check_fitsverify(appended);
end

function new_file(context)
file = fullfile(context.work, 'new.fits');
cardstore(file, struct('FIRST', 1));
cardstore(file, struct('SECOND', 2));
[pixels, bitpix] = astro_image(file);
check(bitpix == 8 && isequal(size(pixels), [1 1]), 'not a 1x1 byte image');
[value, kind] = astro_card(file, 'LONGSTRN');
check(strcmp(kind, 'string') && strcmp(value, 'OGIP 1.0'), 'no long-string notice');
h = cardload(file);
check(isfield(h, 'FIRST') && isfield(h, 'SECOND'), 'second call did not keep the first field');
check_fitsverify(file);
end

function struct_array(context)
file = fullfile(context.work, 'array.fits');
s = struct('K', {1, 2});
cardstore(file, s);
h = cardload(file);
check_equal(h.K, 1, 'K from the first element');
end

function round_trip(context)
source = fullfile(context.work, 'source.fits');
target = fullfile(context.work, 'target.fits');
pixstore(source, zeros(5, 4, 'int16'), struct('OBJECT', 'M42', 'GAIN', 1.25, 'NFRAMES', int32(3)));
cardstore(target, cardload(source));
h = cardload(target);
check_equal(h.OBJECT, 'M42', 'OBJECT');
check_equal(h.GAIN, 1.25, 'GAIN');
check_equal(h.NAXIS1, int32(1), 'NAXIS1 of the target kept');
check_equal(h.BITPIX, int32(8), 'BITPIX of the target kept');
check_fitsverify(target);
end

function unwritable_file(context)
if running_as_root()
    return;
end
file = copy_fixture(context, 'u8.fits');
system(sprintf('chmod a-w "%s"', file));
before = file_bytes(file);
[message, output] = capture_error(@() cardstore(file, struct('K', 1)));
check(strcmp(message, 'Could not open file for writing.') && strncmp(output, '23 An error occurred: ', 22), ...
      '%s / %s', message, output);
check(isequal(file_bytes(file), before), 'read-only file changed');
end

function directory_name(context)
[message, output] = capture_error(@() cardstore(context.work, struct('K', 1)));
check(strcmp(message, 'Could not open file for writing.') && strncmp(output, '23 An error occurred: ', 22), ...
      '%s / %s', message, output);
end

function other_spellings(context)
% Names that spell a structural keyword, and the keywords that belong to
% other cards, change nothing; a long string before CONTINUE stays whole.
for fixture = {'u8.fits', 'real_cards.fits'}
    file = copy_fixture(context, fixture{1});
    before = file_bytes(file);
    s = struct();
    for name = {'BITPIX ', ' BITPIX', 'HIERARCH BITPIX', 'hierarch naxis1', ' NAXIS ', ...
                'CONTINUE', ' continue', 'HIERARCH', 'HIERARCH ', 'END '}
        s.(name{1}) = 16;
    end
    output = capture_output(@() cardstore(file, s));
    check(isempty(output), '%s: printed %s', fixture{1}, output);
    check(isequal(file_bytes(file), before), '%s: a skipped field changed the file', fixture{1});
end
check_equal(cardload(file).LONGSTR, 'This value is continued over three cards and ends here.', 'LONGSTR');
file = copy_fixture(context, 'u8.fits');
s = struct(' OBJECT ', 'M31', 'HIERARCH ESO OBS NAME', 'night 1');
cardstore(file, s);
cards = astro('header', file);
check(strcmp(astro_card(cards, 'OBJECT'), 'M31'), 'OBJECT without its blanks');
check(strcmp(astro_card(cards, 'ESO OBS NAME'), 'night 1'), 'HIERARCH field written under its own name');
check_fitsverify(file);
end

function commentary(context)
file = copy_fixture(context, 'real_cards.fits');
comments = @(cards, name) reshape(cellfun(@(c) c{2}, cards(cellfun(@(c) strcmp(c{1}, name), cards)), 'UniformOutput', false), 1, []);
cards = astro('header', file);
% The values cardload returns for commentary (0), and any value but text,
% write nothing.
cardstore(file, cardload(file));
before = file_bytes(file);
cardstore(file, struct('COMMENT', 0, 'HISTORY', [1 2], 'comment', int8(1)));
check(isequal(file_bytes(file), before), 'commentary without text changed the file');
history = repmat('0123456789', 1, 15);
cardstore(file, struct('COMMENT', 'added note', 'HISTORY', history, 'Comment ', 'again'));
s = struct();
s.('') = 'blank note';
cardstore(file, s);
after = astro('header', file);
names = {'COMMENT', 'HISTORY', ''};
added = {{'added note', 'again'}, {history(1:72), history(73:144), history(145:end)}, {'blank note'}};
for k = 1:numel(names)
    old = comments(cards, names{k});
    new = comments(after, names{k});
    check(isequal(new(1:numel(old)), old), '%s cards before the call changed', names{k});
    check(isequal(new(numel(old) + 1:end), added{k}), '%s cards added: %s', names{k}, strjoin(new(numel(old) + 1:end), '|'));
end
end

% The texts of the COMMENT, HISTORY and blank cards of a file's primary
% header, and where each name's cards are.
function [texts, places] = commentary_of(file)
cards = astro('comments', file);
names = {'COMMENT', 'HISTORY', ''};
texts = cell(1, 3);
places = cell(1, 3);
for k = 1:numel(cards)
    n = find(strcmp(names, cards{k}{1}));
    if cards{k}{3} && ~isempty(n)
        texts{n}{end + 1} = cards{k}{2};
        places{n}(end + 1) = k;
    end
end
end

function commentary_copy(context)
source = fullfile(context.fixtures, 'real_cards.fits');
[h, c] = cardload(source);
h = rmfield(h, intersect(fieldnames(h), {'BSCALE', 'BZERO', 'BLANK'}));
source_texts = {c.COMMENT', c.HISTORY', c.('')'};
% A copy to a file holding only CFITSIO's own COMMENT cards adds every text
% after them, and again adds nothing; the commentary the source holds
% twice stays twice.
copy = fullfile(context.work, 'copy.fits');
pixstore(copy, uint8([1 2; 3 4]));
[own, ~] = commentary_of(copy);
cardstore(copy, h, c);
[texts, places] = commentary_of(copy);
for n = 1:3
    check_equal(texts{n}, [own{n}, source_texts{n}], sprintf('commentary %d of the copy', n));
end
check_fitsverify(copy);
before = file_bytes(copy);
cardstore(copy, h, c);
[h2, c2] = cardload(copy);
cardstore(copy, h2, c2);
check(isequal(file_bytes(copy), before), 'storing the commentary back changed the file');
% A text added at the end of a cell goes after the last card of its name,
% not at the end of the header.
c2.COMMENT{end + 1} = 'added at the end';
c2.HISTORY = [{'a text the file lacks'}; c2.HISTORY];
cardstore(copy, struct('LAST', 1), c2);
[after, after_places] = commentary_of(copy);
check_equal(after{1}, [texts{1}, {'added at the end'}], 'the added COMMENT');
check_equal(after_places{1}(end), places{1}(end) + 1, 'where the added COMMENT went');
check_equal(after{2}, [texts{2}, c2.HISTORY'], 'a cell array whose first text the file lacks');
end

% The cards of an HDU as the file stores them (cardload's third result),
% checked against astropy's.
function cards = stored_cards(name, hdu)
[~, ~, cards] = cardload(sprintf('%s[%d]', name, hdu));
theirs = astro('cards', name, sprintf('%d', hdu));
check_equal(cards, char(theirs), sprintf('the cards of %s[%d] as astropy reads them', name, hdu));
end

function separators_round_trip(context)
% Each fixture with its HDUs; HST headers group their keywords with blank
% cards and blank-name cards such as '              / TARGET INFORMATION',
% and end with blank cards before END.
fixtures = {
    'separator_groups.fits', 0
    'odd_separators.fits', 0
    'hst_style.fits', 0:2
    'camera_frame.fits', 0
    'blank_cards.fits', 0:1
    'real_cards.fits', 0
    };
for f = 1:size(fixtures, 1)
    file = copy_fixture(context, fixtures{f, 1});
    before = file_bytes(file);
    for hdu = fixtures{f, 2}
        name = sprintf('%s[%d]', file, hdu);
        [~, c] = cardload(name);
        for pass = 1:3
            [h, c] = cardload(name);
            output = capture_output(@() cardstore(name, h, c));
            check(isempty(output), '%s: cardstore printed %s', name, output);
        end
        check(isequal(file_bytes(file), before), '%s: [h, c] stored back changed the file', name);
        [~, again] = cardload(name);
        check_equal(again, c, [name ': the comments after three round trips']);
    end
end
end

function commentary_added(context)
% A cell added at the end: the cards are those before with that one card
% after the last of its kind (the blank name's last is the last blank-name
% card CFITSIO counts, never one of the blank cards before END).
cases = {
    'separator_groups.fits', '', '        / GROUP THREE', 11
    'hst_style.fits', '', '              / ADDED INFORMATION', 31
    'hst_style.fits', 'HISTORY', 'Calibrated', 35
    'hst_style.fits', 'COMMENT', '  written again', 36
    'camera_frame.fits', 'HISTORY', 'Mean of 20 frames', 15
    };
for k = 1:size(cases, 1)
    [fixture, keyword, text, after] = cases{k, :};
    file = copy_fixture(context, fixture);
    before = stored_cards(file, 0);
    [h, c] = cardload(file);
    c.(keyword){end + 1} = text;
    cardstore(file, h, c);
    cards = stored_cards(file, 0);
    card = sprintf('%-80s', [sprintf('%-8s', keyword) text]);
    what = sprintf('%s with ''%s'' added', fixture, card);
    % The header keeps its length where blank cards before END leave room.
    kept = before(1:find(any(before(1:end - 1, :) ~= ' ', 2), 1, 'last'), :);
    check_equal(cards(1:size(kept, 1) + 1, :), [kept(1:after, :); card; kept(after + 1:end, :)], what);
    check_fitsverify(file);
    % Storing it back again adds nothing.
    image = file_bytes(file);
    [h, c] = cardload(file);
    cardstore(file, h, c);
    check(isequal(file_bytes(file), image), '%s: stored back again changed the file', what);
end
end

function header_text_after_copied(context)
% The header's HISTORY text goes after the HISTORY cells the comments
% copy: into a new file, and into the same file.
source = fullfile(context.fixtures, 'camera_frame.fits');
[h, c] = cardload(source);
h.HISTORY = 'Mean of 20 frames';
copy = fullfile(context.work, 'copy.fits');
cardstore(copy, h, c);
[~, c2] = cardload(copy);
check_equal(c2.HISTORY, {'Acquired at the telescope'; 'Frame 1 of 20'; 'Mean of 20 frames'}, 'HISTORY of the copy');
file = copy_fixture(context, 'camera_frame.fits');
h.COMMENT = 'checked';
cardstore(file, h, c);
[~, c3] = cardload(file);
check_equal(c3.HISTORY, c2.HISTORY, 'HISTORY of the file');
check_equal(c3.COMMENT, {'Camera frame'; 'checked'}, 'COMMENT of the file');
end

function undefined_values(context)
file = copy_fixture(context, 'hst_style.fits');
[h, c] = cardload(file);
check_equal(h.TELFOCUS, 0, 'a card without value');
cardstore(file, h);
cardstore(file, h, c);
[~, kind] = astro_card(file, 'TELFOCUS');
check_equal(kind, 'undefined', 'TELFOCUS stored back');
% A new comment keeps the card without value; a value changes it.
c.TELFOCUS = 'focus not commanded';
cardstore(file, h, c);
cards = astro('header', file);
[~, kind] = astro_card(cards, 'TELFOCUS');
check_equal(kind, 'undefined', 'TELFOCUS with a new comment');
check_equal(comment_of_file(file, 'TELFOCUS'), 'focus not commanded', 'its comment');
h.TELFOCUS = 1.5;
h.FGSLOCK = 'FINE';
cardstore(file, h);
cards = astro('header', file);
check_equal(astro_card(cards, 'TELFOCUS'), 1.5, 'TELFOCUS given a value');
check_equal(astro_card(cards, 'FGSLOCK'), 'FINE', 'FGSLOCK given a text');
check_equal(comment_of_file(file, 'TELFOCUS'), 'focus not commanded', 'the comment kept');
h = cardload(file);
h.TELFOCUS = 0;
cardstore(file, h);
[value, kind] = astro_card(file, 'TELFOCUS');
check(strcmp(kind, 'float') && value == 0, 'a value 0 written over 1.5 is %s', kind);
end

function commentary_lines(context)
file = fullfile(context.work, 'lines.fits');
pixstore(file, uint8(1));
history = repmat('0123456789', 1, 8);
s = struct('HISTORY', {{'step 1', '', history}}, 'COMMENT', ['one  '; 'three']);
s.('') = {'blank'};
cardstore(file, s);
[texts, ~] = commentary_of(file);
check_equal(texts{2}, {'step 1', '', history(1:72), history(73:end)}, 'HISTORY from a cell array');
check_equal(texts{1}(end - 1:end), {'one', 'three'}, 'COMMENT from a char matrix');
check_equal(texts{3}, {'blank'}, 'a blank card from a cell array');
% A cell array holding anything but char rows writes nothing.
before = file_bytes(file);
cardstore(file, struct('HISTORY', {{'text', 1}}, 'COMMENT', {{['ab'; 'cd']}}));
check(isequal(file_bytes(file), before), 'a cell array of other values was written');
check_failure(@() cardstore(file, struct('HISTORY', {{sprintf('tab\there')}})), 'Could not write key.', ...
              sprintf('27 An error occurred: 207\n. Could not write key for field ''HISTORY''.'));
check_fitsverify(file);
end

function compressed_header(context)
file = fullfile(context.work, 'compressed.fits');
[status, text] = system(sprintf(['/usr/bin/python3 -c "import numpy as np; from astropy.io import fits; ' ...
    'h = fits.Header([(''OBJECT'', ''M31'', ''target''), (''EXPTIME'', 30.0), (''HISTORY'', ''made''), ' ...
    '(''LONGTEXT'', 60 * ''ab'')]); ' ...
    'fits.HDUList([fits.PrimaryHDU(), fits.CompImageHDU(np.arange(12, dtype=np.int16).reshape(3, 4), h, ' ...
    'compression_type=''RICE_1'')]).writeto(''%s'', checksum=True)"'], file));
check(status == 0, 'astropy could not write a compressed image: %s', text);
name = [file '[1]'];
% The image's own cards, as astropy shows them; none of its table's.
[h, c] = cardload(name);
cards = astro('header', file, '1');
names = cellfun(@(card) card{1}, cards, 'UniformOutput', false);
for k = 1:numel(cards)
    if ~any(strcmp(names{k}, {'HISTORY', 'COMMENT', '', 'CONTINUE', 'CHECKSUM', 'DATASUM'}))
        check_astro_value(h.(names{k}), cards{k}, ['compressed ' names{k}]);
    end
end
extra = setdiff(fieldnames(h), [names; {'CONTINUE'}]);
check(isempty(extra), 'fields the image header lacks: %s', strjoin(extra', ', '));
check_equal(c.HISTORY, {'made'}, 'the image''s HISTORY');
% Storing it back changes nothing; new values, commentary and a deletion
% land in the image's header, and the table's own keywords are left alone.
before = file_bytes(file);
cardstore(name, h, c);
check(isequal(file_bytes(file), before), 'storing the image header back changed the file');
c.HISTORY{end + 1} = 'rewritten';
cardstore(name, struct('OBJECT', 'M32', 'ADDED', int32(5), 'ZCMPTYPE', 'GZIP_1', 'TTYPE1', 'X', 'ZNAXIS1', 9), c);
carddrop(name, 'EXPTIME');
check_failure(@() carddrop(name, 'ZBITPIX'), 'Could not delete keyword.', ...
              sprintf('19 It is forbidden to delete the keyword ''ZBITPIX''\n'));
[h, c] = cardload(name);
check_equal({h.OBJECT, h.ADDED, isfield(h, 'EXPTIME'), h.NAXIS1}, {'M32', int32(5), false, int32(4)}, 'the image header');
check_equal(c.HISTORY, {'made'; 'rewritten'}, 'the HISTORY of the image');
check_equal(pixload(name), int16(reshape(0:11, 4, 3)), 'the pixels');
check_fitsverify(file);
sums = astro('checksums', file);
check(sums(2).checksum == 1 && sums(2).datasum == 1, 'checksums of the compressed HDU');
end

function selected_hdu(context)
file = copy_fixture(context, 'extensions.fits');
cardstore([file '[1]'], struct('ORIGIN', 'changed', 'NEWKEY', int32(7)));
cardstore([file '[TAB]'], struct('TABKEY', true));
check(strcmp(astro_card(astro('header', file, '1'), 'ORIGIN'), 'changed'), 'extension 1 not written');
check(astro_card(astro('header', file, '1'), 'NEWKEY') == 7, 'NEWKEY not in extension 1');
check(astro_card(astro('header', file, '3'), 'TABKEY'), 'TABKEY not in the table');
primary = astro('header', file);
check(strcmp(astro_card(primary, 'ORIGIN'), 'primary') && isempty(astro_card(primary, 'NEWKEY')), ...
      'the primary header changed');
check_equal(pixload([file '[1]']), int16([0 3; 1 4; 2 5]), 'extension 1 image');
check_equal(pixload([file '[2]']), uint8([1 2; 3 4]), 'extension 2 image');
check_fitsverify(file);
missing = fullfile(context.work, 'missing.fits');
for name = {[missing '[1]'], [missing '[SCI]']}
    [message, output] = capture_error(@() cardstore(name{1}, struct('K', 1)));
    check(strcmp(message, 'Could not open file for writing.') && strncmp(output, '23 An error occurred: ', 22), ...
          '%s: %s / %s', name{1}, message, output);
end
check(~exist(missing, 'file'), 'a name selecting an HDU created the file');
end

function checksums(context)
source = '/usr/lib/python3/dist-packages/astropy/io/fits/tests/data/checksum.fits';
block = int16([1 2; 3 4]);
calls = {
    'cardstore', @(f) cardstore(f, struct('OBJECT', 'M31', 'COMMENT', 'note'))
    'cardstore of an extension', @(f) cardstore([f '[1]'], struct('EXTVER', int32(2)))
    'cardstore of its own header', @(f) cardstore(f, cardload(f))
    'carddrop', @(f) carddrop(f, 'TELESCOP')
    'pixstore', @(f) pixstore(f, single(magic(5)), struct('OBJECT', 'M31'))
    'pixstorebox', @(f) pixstorebox(f, block, [3 4])
    };
for k = 1:size(calls, 1)
    file = fullfile(context.work, sprintf('checksum%d.fits', k));
    copyfile(source, file);
    calls{k, 2}(file);
    sums = astro('checksums', file);
    for n = 1:numel(sums)
        check(sums(n).held && sums(n).checksum && sums(n).datasum, '%s: HDU %d checksums not true', calls{k, 1}, n - 1);
    end
    check_fitsverify(file);
    % On a copy whose primary data are damaged (a byte far from the box
    % written), DATASUM keeps telling the damage, but where the data are
    % written anew.
    damaged = fullfile(context.work, sprintf('damaged%d.fits', k));
    copyfile(source, damaged);
    fid = fopen(damaged, 'r+');
    fseek(fid, 8640 + 2000, 'bof');
    byte = fread(fid, 1, 'uint8');
    fseek(fid, 8640 + 2000, 'bof');
    fwrite(fid, bitxor(byte, 1), 'uint8');
    fclose(fid);
    calls{k, 2}(damaged);
    sums = astro('checksums', damaged);
    check(sums(1).datasum == strcmp(calls{k, 1}, 'pixstore'), '%s: the damaged data got a DATASUM of %d', ...
          calls{k, 1}, sums(1).datasum);
    check(sums(2).checksum && sums(2).datasum, '%s: the checksums of HDU 1 are not true', calls{k, 1});
end
% Deleting a checksum keyword removes it; the other stays as it was.
file = fullfile(context.work, 'dropped.fits');
copyfile(source, file);
carddrop(file, 'CHECKSUM');
primary = astro('header', file);
check(isempty(astro_card(primary, 'CHECKSUM')) && strcmp(astro_card(primary, 'DATASUM'), '3949456131'), ...
      'carddrop of CHECKSUM wrote checksums anew');
% An HDU without checksums gets none.
file = copy_fixture(context, 'u8.fits');
cardstore(file, struct('OBJECT', 'M31'));
pixstorebox(file, uint8(9), [1 1]);
sums = astro('checksums', file);
check(~sums(1).held, 'checksums added to an HDU without them');
end

function scaling_kept(context)
float_file = fullfile(context.work, 'float.fits');
pixstore(float_file, single([0.5 1.5; 2.5 3.5]));
scaled = fullfile(context.work, 'scaled.fits');
pixstore(scaled, int16([1 2; 3 4]), struct('BSCALE', 0.5, 'BZERO', 10));
calls = {
    % call, its file, whether the field is skipped
    'cardstore of BZERO onto a float image', @() cardstore(float_file, struct('BZERO', 32768, 'MARK', 1)), float_file, true
    'cardstore of another BSCALE', @() cardstore(scaled, struct('BSCALE', 2, 'MARK', 1)), scaled, true
    'cardstore of a BLANK the image lacks', @() cardstore(scaled, struct('BLANK', int32(-1), 'MARK', 1)), scaled, true
    'cardstore of the BZERO the image has', @() cardstore(scaled, struct('BZERO', 10, 'MARK', 1)), scaled, false
    'pixstorebox with a BZERO in its header', @() pixstorebox(scaled, 11, [1 1], struct('BZERO', 0, 'MARK', 1)), scaled, true
    };
for k = 1:size(calls, 1)
    before = astro_values(calls{k, 3}, 0, 'stored');
    scaled_before = astro_values(calls{k, 3});
    lastwarn('');
    calls{k, 2}();
    [~, identifier] = lastwarn();
    if calls{k, 4}
        check(strcmp(identifier, 'tembra:scalingKept'), '%s: warned %s', calls{k, 1}, identifier);
    else
        check(~strcmp(identifier, 'tembra:scalingKept'), '%s: warned', calls{k, 1});
    end
    check(isfield(cardload(calls{k, 3}), 'MARK'), '%s: the other field was not written', calls{k, 1});
    after = astro_values(calls{k, 3});
    if strncmp(calls{k, 1}, 'pixstorebox', 11)
        scaled_before(1, 1) = 11;
        check_equal(after, scaled_before, [calls{k, 1} ': the pixels']);
    else
        check_equal(astro_values(calls{k, 3}, 0, 'stored'), before, [calls{k, 1} ': the stored values']);
        check_equal(after, scaled_before, [calls{k, 1} ': the values they mean']);
    end
end
end

function unchanged_cards(context)
% Cards as another program wrote them: reals of few digits with comments,
% long strings with comments over their cards, HIERARCH names.
% Strings of blanks, blank cards before END in the HDU written or in one
% before it.
for name = {'real_cards.fits', 'blank_cards.fits', 'blank_cards.fits[1]'}
    file = copy_fixture(context, strtok(name{1}, '['));
    hdu = name{1}(numel(strtok(name{1}, '[')) + 1:end);
    before = file_bytes(file);
    [h, c] = cardload([file hdu]);
    cardstore([file hdu], h);
    check(isequal(file_bytes(file), before), '%s: cardstore(f, cardload(f)) changed the file', name{1});
    cardstore([file hdu], h, c);
    check(isequal(file_bytes(file), before), '%s: cardstore(f, h, c) changed the file', name{1});
end
% A comment that CFITSIO's layout of the value would cut is kept whole.
file = fullfile(context.work, 'whole_comment.fits');
long = 'Version number of WCSDVARR extension containing lookup d';
cardstore(file, struct('DP1', 'EXTVER: 1', 'NUMBER', 7, 'SHORT', 'x'), ...
          struct('DP1', long, 'NUMBER', [long 'at'], 'SHORT', 'fits as CFITSIO lays it out'));
[~, c] = cardload(file);
check_equal({c.DP1, c.NUMBER, c.SHORT}, {long, [long 'at'], 'fits as CFITSIO lays it out'}, 'the comments kept whole');
check(~isempty(strfind(char(file_bytes(file)(1:2880))', 'SHORT   = ''x       ''           / fits')), ...
      'a comment that fits was laid out otherwise');
check_fitsverify(file);
file = fullfile(context.work, 'reals.fits');
pixstore(file, magic(3), struct('RSIGMA2', 0.0749857, 'INTEGRAL', int32(5)));
cardstore(file, struct('RSIGMA2', 0.0749858, 'INTEGRAL', 5.0, 'WIDE', 1e-300, 'SGL', single(0.1)));
cards = astro('header', file);
check_equal(astro_card(cards, 'RSIGMA2'), 0.0749858, 'the changed real');
text = char(file_bytes(file)(1:2880))';
for expected = {'RSIGMA2 =            0.0749858', 'INTEGRAL=                    5', 'WIDE    =             1.0E-300', ...
                'SGL     =                  0.1'}
    check(~isempty(strfind(text, expected{1})), 'no card ''%s''', expected{1});
end
end
