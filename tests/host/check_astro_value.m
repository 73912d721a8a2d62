function check_astro_value(value, card, where)
% Fails unless VALUE, a field cardload returned, holds the value of CARD as
% astropy reads it ({keyword, value, type, exact}, see astro.py), in the
% class the typing rules give: a real as a double, an integer as int32 when
% it fits, int64 when that fits, uint64 for a positive one beyond, double
% beyond.
[kind, exact] = deal(card{3}, card{4});
switch kind
    case 'logical'
        check_equal(value, logical(card{2}), where);
    case 'string'
        % A string of blanks only stays whole; astropy reads it as empty.
        % The last part of a long string may still end in &, which CFITSIO's
        % long-string reader keeps and astropy drops.
        blanks_only = ischar(value) && ~isempty(value) && all(value == ' ');
        check(ischar(value) && (strcmp(value, exact) || (blanks_only && isempty(exact)) ...
                                || strcmp(value, [exact '&'])), ...
              '%s: ''%s'', astropy ''%s''', where, char(value), exact);
    case 'float'
        check(isa(value, 'double') && isreal(value) && strcmp(num2hex(value), exact), ...
              '%s: %s %.17g, astropy %s', where, class(value), double(value), exact);
    case 'complex'
        check(isa(value, 'double') && ~isreal(value) && strcmp(num2hex(real(value)), exact{1}) ...
              && strcmp(num2hex(imag(value)), exact{2}), '%s: %s, astropy complex', where, class(value));
    case 'int'
        expected = integer_class(exact);
        check(strcmp(class(value), expected), '%s: class %s, expected %s for %s', where, class(value), expected, exact);
        if strcmp(expected, 'double')
            check(value == str2double(exact), '%s: %.17g, astropy %s', where, value, exact);
        elseif strcmp(expected, 'uint64')
            % Octave prints a uint64 through a double: its two words compare.
            check(isequal(double(typecast(value, 'uint32')), decimal_words(exact)), '%s: a uint64 other than %s', ...
                  where, exact);
        else
            check(strcmp(sprintf('%d', value), exact), '%s: %d, astropy %s', where, value, exact);
        end
    case 'undefined'
        check_equal(value, 0, where);
    otherwise
        error('tembra:check', '%s: astropy type %s', where, kind);
end
end

% int32 when it fits, int64 when that fits, uint64 for a positive one when
% that fits, double beyond.
function name = integer_class(digits)
value = str2double(digits);
if value >= -2^31 && value <= 2^31 - 1
    name = 'int32';
    return;
end
magnitude = regexprep(digits, '^[-+]', '');
limit = '9223372036854775807';
if digits(1) == '-'
    limit = '9223372036854775808';
end
fits = @(limit) numel(magnitude) < numel(limit) || (numel(magnitude) == numel(limit) && ~is_greater(magnitude, limit));
if fits(limit)
    name = 'int64';
elseif digits(1) ~= '-' && fits('18446744073709551615')
    name = 'uint64';
else
    name = 'double';
end
end

function greater = is_greater(a, b)
difference = find(a ~= b, 1);
greater = ~isempty(difference) && a(difference) > b(difference);
end

% The low and high 32-bit words of a decimal below 2^64, exactly.
function words = decimal_words(digits)
low = 0;
high = 0;
for d = regexprep(digits, '^[+]', '') - '0'
    low = low * 10 + d;
    high = high * 10 + floor(low / 2^32);
    low = mod(low, 2^32);
end
words = [low high];
end
