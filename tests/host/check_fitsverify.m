function check_fitsverify(file)
% Fails unless fitsverify finds neither errors nor warnings in FILE.
[status, text] = system(sprintf('fitsverify -q -e "%s"', file));
check(status == 0 && ~isempty(strfind(text, 'OK')), 'fitsverify: %s', text);
end
