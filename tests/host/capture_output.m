function output = capture_output(call)
% Calls CALL, which must succeed, and returns what it printed.
output = evalc('call();');
end
