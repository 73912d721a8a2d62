function check_checksums(file)
% Fails unless astropy, which checks the CHECKSUM and DATASUM of every HDU
% it opens with checksum=True and warns of a wrong one, finds them right.
code = ['import sys, warnings; from astropy.io import fits; ' ...
        'from astropy.utils.exceptions import AstropyUserWarning; ' ...
        'warnings.simplefilter(''error'', AstropyUserWarning); ' ...
        'h = fits.open(sys.argv[1], checksum=True); [x.data for x in h]; h.close()'];
[status, text] = system(sprintf('/usr/bin/python3 -c "%s" "%s"', code, file));
check(status == 0, 'astropy finds the checksums of %s wrong: %s', file, text);
end
