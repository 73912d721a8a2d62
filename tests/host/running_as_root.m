function root = running_as_root()
% True for the superuser, whom file permissions do not stop.
[status, uid] = system('id -u');
root = status == 0 && str2double(uid) == 0;
end
