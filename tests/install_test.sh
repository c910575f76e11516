#!/usr/bin/env bash
# Installs the build into a throwaway prefix, as `cmake --install` does for a user, and checks
# that a desktop finds everything there: the program, a valid menu entry whose command and icon
# are installed, every icon size, valid AppStream metadata that points at the menu entry, the
# manual page and the Debian documentation files. Nothing is installed on the machine.
set -uo pipefail
build=$1
source=$2

scratch=$(mktemp -d "${TMPDIR:-/tmp}/quillmate-install-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
prefix=$scratch/usr
app_id=org.larkspire.Quillmate

failures=0
fail() {
    echo "FAIL: $1"
    failures=$((failures + 1))
}

if ! cmake --install "$build" --prefix "$prefix" >"$scratch/install.log" 2>&1; then
    cat "$scratch/install.log"
    echo "install: cmake --install failed"
    exit 1
fi

desktop=$prefix/share/applications/$app_id.desktop
metainfo=$prefix/share/metainfo/$app_id.metainfo.xml
for file in "$prefix/bin/quillmate" "$desktop" "$metainfo" \
    "$prefix/share/icons/hicolor/scalable/apps/$app_id.svg" \
    "$prefix/share/man/man1/quillmate.1.gz" \
    "$prefix/share/doc/quillmate/copyright" "$prefix/share/doc/quillmate/changelog.gz"; do
    [[ -f "$file" ]] || fail "${file#"$prefix"/} is not installed"
done
[[ -x "$prefix/bin/quillmate" ]] || fail "bin/quillmate is not executable"

if [[ -f "$desktop" ]]; then
    problems=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate: $problems"
    exec_line=$(sed -n 's/^Exec=//p' "$desktop")
    [[ "$exec_line" == quillmate ]] || fail "the menu entry runs \"$exec_line\", not quillmate"
    icon=$(sed -n 's/^Icon=//p' "$desktop")
    [[ "$icon" == "$app_id" ]] || fail "the menu entry's icon is \"$icon\", not $app_id"
    grep -qx 'Name\[zh_CN\]=羽笺' "$desktop" || fail "the menu entry has no Chinese name"
fi

if [[ -f "$metainfo" ]]; then
    problems=$(appstreamcli validate --no-net "$metainfo" 2>&1) ||
        fail "appstreamcli validate: $problems"
    grep -qF "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$metainfo" ||
        fail "the metainfo does not launch $app_id.desktop"
    grep -q '@[A-Z_]*@' "$metainfo" && fail "the metainfo has unreplaced placeholders"
    # The screenshots it names are the ones in docs/, published under the home page.
    for image in $(sed -n 's|.*<image>.*/\([^/<]*\)</image>.*|\1|p' "$metainfo"); do
        [[ -f "$source/docs/$image" ]] || fail "the metainfo names docs/$image, which is not there"
    done
    version=$("$prefix/bin/quillmate" --version 2>/dev/null | sed -n 's/^Quillmate //p')
    grep -qF "<release version=\"$version\"" "$metainfo" ||
        fail "the metainfo has no release for the program's version \"$version\""
fi

for size in 16 22 24 32 48 64 128 256; do
    png=$prefix/share/icons/hicolor/${size}x$size/apps/$app_id.png
    if [[ ! -f "$png" ]]; then
        fail "no ${size}x$size icon"
        continue
    fi
    actual=$(identify -format '%wx%h' "$png" 2>/dev/null)
    [[ "$actual" == "${size}x$size" ]] || fail "the ${size}x$size icon is $actual"
done

if [[ $failures -eq 0 ]]; then
    echo "install: all checks passed"
    exit 0
fi
echo "install: $failures check(s) failed"
exit 1
