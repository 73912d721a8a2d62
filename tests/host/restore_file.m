% Puts the old bytes back into the same file, so that a second link stays
% one (none for a new file).
function restore_file(f, old)
if isempty(old)
    if exist(f, 'file') == 2
        delete(f);
    end
    return
end
fid = fopen(f, 'w');
fwrite(fid, old, 'uint8');
fclose(fid);
if ~isempty(strfind(f, 'linked')) && exist([f '.link'], 'file') ~= 2
    system(sprintf('ln -f "%s" "%s.link"', f, f));
end
end
