#!/usr/bin/env bash
# Installs the build into a staging folder (DESTDIR, prefix /usr), checks that
# exactly the expected files land there, validates the desktop entry and the
# AppStream metadata, runs the installed rankelle-capture, and starts the
# desktop entry's command line with a stand-in window to see where it works.
#
#   install_staged_test.sh BUILD_DIR VERSION WITH_WINDOW(ON|OFF)
set -uo pipefail
build=$1
version=$2
with_window=$3

stage=$(mktemp -d "${TMPDIR:-/tmp}/rankelle-stage-XXXXXX")
trap 'rm -rf "$stage"' EXIT
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

if ! DESTDIR="$stage" cmake --install "$build" --prefix /usr >"$stage.log" 2>&1; then
    cat "$stage.log"
    rm -f "$stage.log"
    echo "FAIL: cmake --install"
    exit 1
fi
rm -f "$stage.log"
usr="$stage/usr"

expected=(
    bin/rankelle-capture
    bin/rankelle-export
    lib/systemd/user/rankelle-capture.service
    lib/systemd/user/rankelle-capture.timer
    share/applications/rankelle.desktop
    share/icons/hicolor/128x128/apps/rankelle.png
    share/icons/hicolor/16x16/apps/rankelle.png
    share/icons/hicolor/32x32/apps/rankelle.png
    share/icons/hicolor/48x48/apps/rankelle.png
    share/icons/hicolor/scalable/apps/rankelle.svg
    share/metainfo/org.example.rankelle.metainfo.xml
    share/man/man1/rankelle-capture.1.gz
    share/man/man1/rankelle-export.1.gz
)
[ "$with_window" = ON ] && expected+=(bin/rankelle share/man/man1/rankelle.1.gz)
want=$(printf '%s\n' "${expected[@]}" | LC_ALL=C sort)
got=$(cd "$usr" && find . -type f -o -type l | sed 's|^\./||' | LC_ALL=C sort)
[ "$got" = "$want" ] || fail "installed files differ:"$'\n'"$(diff <(echo "$want") <(echo "$got"))"

# The manual pages: whole, and those made from --help say its options.
for page in "$usr"/share/man/man1/*.1.gz; do
    gzip -t "$page" 2>/dev/null || fail "$page is no gzip file"
    zcat "$page" | grep -q '^\.TH' || fail "$page has no .TH line"
done
if [ -f "$usr/share/man/man1/rankelle-capture.1.gz" ]; then
    zcat "$usr/share/man/man1/rankelle-capture.1.gz" | grep -q -- 'market\\-days\\-only' ||
        fail "rankelle-capture(1) does not list --market-days-only"
fi

for program in rankelle rankelle-capture; do
    [ -e "$usr/bin/$program" ] && { [ -x "$usr/bin/$program" ] || fail "bin/$program is not executable"; }
done

# A PNG's width and height are the big-endian words at bytes 16 and 20.
for size in 16 32 48 128; do
    png="$usr/share/icons/hicolor/${size}x${size}/apps/rankelle.png"
    [ -f "$png" ] || continue
    dims=$(od -An -tu1 -j16 -N8 "$png" | awk '{ print $3 * 256 + $4 "x" $7 * 256 + $8 }')
    [ "$dims" = "${size}x${size}" ] || fail "the ${size}x${size} icon is $dims"
done

desktop="$usr/share/applications/rankelle.desktop"
if out=$(desktop-file-validate "$desktop" 2>&1) && [ -z "$out" ]; then
    echo "desktop-file-validate: no error, no warning"
else
    fail "desktop-file-validate: $out"
fi
grep -qx 'Name\[ja\]=.*' "$desktop" || fail "no Japanese name"
grep -qx 'Comment\[ja\]=.*' "$desktop" || fail "no Japanese comment"
grep -qx 'Categories=Office;Finance;' "$desktop" || fail "categories"
grep -qx 'Icon=rankelle' "$desktop" || fail "icon"

metainfo="$usr/share/metainfo/org.example.rankelle.metainfo.xml"
out=$(appstreamcli validate --no-net "$metainfo" 2>&1)
status=$?
echo "appstreamcli validate --no-net: $(echo "$out" | tail -n 1)"
if [ "$status" -ne 0 ] || echo "$out" | grep -q '^[EWI]: '; then
    fail "appstreamcli validate: $out"
fi
grep -q '<project_license>' "$metainfo" && fail "a project licence was chosen in the metadata"

out=$("$usr/bin/rankelle-capture" --version) || fail "the installed rankelle-capture does not run"
[ "$out" = "rankelle-capture $version" ] || fail "--version says '$out'"
out=$("$usr/bin/rankelle-export" --version) || fail "the installed rankelle-export does not run"
[ "$out" = "rankelle-export $version" ] || fail "rankelle-export --version says '$out'"

# The menu entry's command line, taken apart the way the desktop runs it
# (its quoting is the shell's for this line), with a stand-in window that
# tells where it was started.
home="$stage/home"
mkdir -p "$home" "$stage/fake"
printf '#!/bin/sh\npwd > "%s/started-in"\n' "$stage" >"$stage/fake/rankelle"
chmod +x "$stage/fake/rankelle"
exec_line=$(sed -n 's/^Exec=//p' "$desktop" | sed 's/\\\\/\\/g')
eval "set -- $exec_line"
(cd / && HOME="$home" PATH="$stage/fake:/usr/bin:/bin" "$@") || fail "the menu command failed"
[ "$(cat "$stage/started-in" 2>/dev/null)" = "$home/Rankelle" ] ||
    fail "the window started in '$(cat "$stage/started-in" 2>/dev/null)', not in ~/Rankelle"
# A second start finds the folder there.
(cd / && HOME="$home" PATH="$stage/fake:/usr/bin:/bin" "$@") || fail "a second start failed"

[ "$failures" -eq 0 ] || exit 1
echo "staged install: all checks passed"
