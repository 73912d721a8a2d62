% A short tour: write an image with header keywords, read the header and the
% image back, read and write a box, delete a keyword.
file = [tempname() '.fits'];

header.OBJECT = 'M31';
header.EXPTIME = 30.5;
header.FRAMES = int32(12);
header.CALIB = true;
image = reshape(single(1:24), 4, 6);
pixstore(file, image, header);
fprintf('Wrote a %dx%d %s image to %s\n', size(image, 1), size(image, 2), class(image), file);

disp('Header as cardload reads it:');
disp(cardload(file));

whole = pixload(file);
fprintf('pixload returns a %dx%d %s array; whole image equals what was written: %d\n', ...
        size(whole, 1), size(whole, 2), class(whole), isequal(whole, image));

box = pixloadbox(file, [2 3], [3 5]);
disp('pixloadbox(file, [2 3], [3 5]):');
disp(box);

pixstorebox(file, single([-1 -2; -3 -4]), [1 1], struct('NOTE', 'corner overwritten'));
disp('After pixstorebox of a 2x2 block at [1 1]:');
disp(pixload(file));

carddrop(file, 'CALIB');
after = cardload(file);
fprintf('After carddrop(file, ''CALIB''): CALIB present: %d, NOTE = %s\n', ...
        isfield(after, 'CALIB'), after.NOTE);
delete(file);
