function append_worker(folder, tag, other, count, missing)
% Appends COUNT images with pixstore's '[+]', each marked with TAG and its
% round: all to FOLDER/shared.fits, or with MISSING one to each of the
% missing files FOLDER/new<round>.fits, meeting the worker OTHER before
% each round so that both create the file at once. A failed append is
% reported at the end, so that the other worker is never left waiting.
failed = {};
for k = 1:count
    name = fullfile(folder, 'shared.fits');
    if missing
        name = fullfile(folder, sprintf('new%d.fits', k));
        fclose(fopen(fullfile(folder, sprintf('ready_%s_%d', tag, k)), 'w'));
        waited = tic();
        while ~exist(fullfile(folder, sprintf('ready_%s_%d', other, k)), 'file')
            if toc(waited) > 60
                error('worker %s: worker %s never reached round %d', tag, other, k);
            end
            pause(0.001);
        end
    end
    try
        pixstore([name '[+]'], int16(k * ones(2, 3)), struct('WORKER', tag, 'ROUND', int32(k)));
    catch err
        failed{end + 1} = sprintf('round %d: %s', k, err.message); %#ok<AGROW>
    end
end
if ~isempty(failed)
    error('worker %s: %s', tag, strjoin(failed, '; '));
end
end
