#!/usr/bin/env bash
# Builds the Debian package from the build tree (as `make package` does, but into a throwaway
# directory), checks that apt could install it here with every dependency resolved, that lintian
# finds no error in it, and that the program unpacked from it starts and tells its version.
# Nothing is installed on the machine.
set -uo pipefail
build=$1

scratch=$(mktemp -d "${TMPDIR:-/tmp}/quillmate-package-XXXXXX")
trap 'rm -rf "$scratch"' EXIT

failures=0
fail() {
    echo "FAIL: $1"
    failures=$((failures + 1))
}

if ! cpack --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1; then
    cat "$scratch/cpack.log"
    echo "package: cpack failed"
    exit 1
fi
packages=("$scratch"/out/quillmate_*.deb)
if [[ ${#packages[@]} -ne 1 || ! -f "${packages[0]}" ]]; then
    ls -l "$scratch/out"
    echo "package: expected one quillmate_*.deb"
    exit 1
fi
deb=${packages[0]}
echo "built $(basename "$deb")"

depends=$(dpkg-deb -f "$deb" Depends)
for needed in libqt6sql6-sqlite qt6-qpa-plugins qt6-translations-l10n fonts-noto-cjk fonts-noto-color-emoji \
    libqt6widgets6 libqt6keychain1; do
    [[ ",$depends," == *[\ ,]$needed[\ ,\(]* ]] || fail "Depends lacks $needed: $depends"
done

# A simulated install as root, or as apt's simulation lets any user run it.
if ! apt-get install --simulate --no-install-recommends "$deb" >"$scratch/apt.log" 2>&1; then
    fail "apt-get install --simulate did not resolve the package: $(cat "$scratch/apt.log")"
elif ! grep -q '^Inst quillmate ' "$scratch/apt.log"; then
    fail "apt-get would not install quillmate: $(cat "$scratch/apt.log")"
fi

# Errors fail; warnings and notes are for the packager to read.
lintian --tag-display-limit 0 "$deb" >"$scratch/lintian.log" 2>&1
errors=$(grep '^E: ' "$scratch/lintian.log")
[[ -z "$errors" ]] || fail "lintian errors: $errors"

root=$scratch/root
dpkg-deb -x "$deb" "$root"
program=$root/usr/bin/quillmate
if [[ -x "$program" ]]; then
    version=$(env -u DISPLAY -u WAYLAND_DISPLAY "$program" --version 2>"$scratch/version.err")
    status=$?
    [[ $status -eq 0 ]] || fail "quillmate --version exited with $status: $(cat "$scratch/version.err")"
    [[ "$version" == "Quillmate $(dpkg-deb -f "$deb" Version)" ]] ||
        fail "quillmate --version printed \"$version\""
    file "$program" | grep -q 'not stripped' && fail "usr/bin/quillmate is not stripped"
else
    fail "the package has no usr/bin/quillmate"
fi

if [[ $failures -eq 0 ]]; then
    echo "package: all checks passed"
    exit 0
fi
echo "package: $failures check(s) failed"
exit 1
