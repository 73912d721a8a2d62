function check_equal(actual, expected, what)
% Fails unless ACTUAL has the class, size and values (NaN equal to NaN) of EXPECTED.
check(strcmp(class(actual), class(expected)), '%s: class %s, expected %s', ...
      what, class(actual), class(expected));
check(isequal(size(actual), size(expected)), '%s: size %s, expected %s', ...
      what, mat2str(size(actual)), mat2str(size(expected)));
check(isequaln(actual, expected), '%s: value %s, expected %s', ...
      what, short_text(actual), short_text(expected));
end

function text = short_text(value)
if ischar(value) && ndims(value) == 2 && size(value, 1) > 1
    text = strjoin(cellstr(value)', ' | ');
elseif ischar(value)
    text = ['''' value(:)' ''''];
elseif isnumeric(value) || islogical(value)
    text = mat2str(reshape(value(1:min(numel(value), 12)), 1, []));
else
    text = class(value);
end
end
