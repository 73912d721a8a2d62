function [message, output] = capture_error(call)
% Calls CALL, which must raise an error. Returns the error message without
% the module name that Octave puts before a MEX error, and what was printed.
message = '';
raised = false;
output = evalc('try, call(); catch err, message = err.message; raised = true; end');
check(raised, 'expected an error, none was raised (printed: %s)', output);
message = regexprep(message, '^(cardload|cardstore|carddrop|pixload|pixloadbox|pixstore|pixstorebox): ', '');
end
