function cases = test_help()
cases = {
    'help NAME shows the help text beside each module', @help_text
    'lookfor FITS finds every function', @lookfor_fits
    };
end

function names = modules()
names = function_names();
end

function help_text(context) %#ok<INUSD>
for name = modules()
    text = evalc(['help ' name{1}]);
    check(~isempty(regexp(text, [upper(name{1}) ' [A-Z][^\n]*\.'], 'once')), 'help %s: %s', name{1}, text);
    check(~isempty(strfind(text, 'See also')), 'help %s has no See also', name{1});
    check(~isempty(strfind(text, '[SCI,2]')), 'help %s does not show an HDU named with its version', name{1});
end
end

function lookfor_fits(context) %#ok<INUSD>
text = evalc('lookfor FITS');
for name = modules()
    check(~isempty(regexp(text, ['(^|\n)\s*' name{1} '\s'], 'once')), 'lookfor FITS misses %s', name{1});
end
end
