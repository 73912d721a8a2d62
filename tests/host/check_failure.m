function check_failure(call, message, line)
% CALL must fail with MESSAGE, having printed exactly LINE (a numbered
% diagnostic line, or '' for an argument error that prints nothing).
[actual, output] = capture_error(call);
check(strcmp(actual, message), 'message ''%s'', expected ''%s''', actual, message);
check(strcmp(output, line), 'printed ''%s'', expected ''%s''', output, line);
end
