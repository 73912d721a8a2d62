function [message, output, identifier] = capture_error(call)
% Calls CALL, which must raise an error. Returns the error message without
% the module name that Octave puts before a MEX error, what was printed and
% the error's identifier.
message = '';
identifier = '';
raised = false;
output = evalc('try, call(); catch err, message = err.message; identifier = err.identifier; raised = true; end');
check(raised, 'expected an error, none was raised (printed: %s)', output);
message = regexprep(message, ['^(' strjoin(function_names(), '|') '): '], '');
end
