#!/bin/sh
# Makes the Octave package archive and runs the install and uninstall lines
# the README gives, each in an Octave of its own as a user would type them:
# a user install in a home folder of its own, and a system install (as
# root), whose global list and prefix are moved to a temporary folder so
# that the machine's own packages stay untouched. After each install every
# function works from the package; after each uninstall nothing is left.
set -e
top=$(cd "$(dirname "$0")/../.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
archive=$(sh "$top/packaging/make_dist.sh" "$scratch/dist")
package=$(basename "$archive" .tar.gz)

octave() {
    octave-cli --norc --quiet --no-window-system --eval "$1"
}

# The folder of the installed package, from pkg's own list.
installed_folder() {
    octave "$1 list = pkg('list'); names = cellfun(@(p) p.name, list, 'UniformOutput', false);
      disp(list{strcmp(names, 'tembra')}.dir)"
}

# Both the package's folder and its entry in pkg's list are gone, and pkg
# no longer loads it.
uninstalled() {
    octave "$1
      require = @(ok, what) assert(ok, 'after pkg uninstall: %s', what);
      list = pkg('list');
      require(~any(cellfun(@(p) strcmp(p.name, 'tembra'), list)), 'pkg list still names tembra');
      require(~exist('$2', 'dir'), 'the package folder $2 is still there');
      try, pkg load tembra; loaded = true; catch, loaded = false; end
      require(~loaded, 'pkg load tembra still succeeds');"
}

export HOME="$scratch/home"
unset XDG_CONFIG_HOME XDG_DATA_HOME
mkdir -p "$HOME"
cd "$scratch/dist"
octave "pkg install -local $package.tar.gz"
folder=$(installed_folder "")
octave "pkg load tembra; addpath('$top/tests/package'); addpath('$top/tests/host'); smoke('$folder')"
octave "pkg uninstall -local tembra"
uninstalled "" "$folder"
echo "user install and uninstall: passed"

if [ "$(id -u)" -eq 0 ]; then
    mkdir -p "$scratch/global"
    system="pkg global_list $scratch/global/octave_packages; pkg prefix $scratch/global $scratch/global;"
    octave "$system pkg install -global $package.tar.gz"
    folder=$(installed_folder "$system")
    octave "$system pkg load tembra; addpath('$top/tests/package'); addpath('$top/tests/host'); smoke('$folder')"
    octave "$system pkg uninstall -global tembra"
    uninstalled "$system" "$folder"
    echo "system install and uninstall: passed"
fi
