function check_hinted_failure(call, message, line, name, hint)
% CALL, a call of the function NAME, must fail with MESSAGE, having printed
% LINE (its numbered diagnostic line) and then the hint of text HINT.
[actual, output] = capture_error(call);
check(strcmp(actual, message), 'message ''%s'', expected ''%s''', actual, message);
expected = sprintf('%swarning: %s: %s\n', line, name, hint);
check(strncmp(output, expected, numel(expected)), 'printed ''%s'', expected ''%s''', output, expected);
end
