function count = skipped(reason)
% Notes that a case, or a part of one, could not run here, and prints why
% (a missing tool, not root, a mount refused); the runner counts the notes
% so that a missing tool never passes silently. With no argument, how many
% have been noted so far in this Octave.
persistent noted
if isempty(noted)
    noted = 0;
end
if nargin == 0
    count = noted;
    return
end
noted = noted + 1;
fprintf('    skipped: %s\n', reason);
end
