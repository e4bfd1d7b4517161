#!/usr/bin/env bash
# The layers as the code includes them: platform <- retrieval <- capture <- ui,
# each including only those below it; res/ is data (for ui/ and cli/); the sample portal
# includes none of the code it checks; no Qt header outside ui/, nor in ui/logic/. (The targets
# hold the same order when linking; this catches what a header alone brings in.)
#
#   layers_test.sh SOURCE_DIR
set -uo pipefail
cd "$1" || exit 1
failures=0

# forbid DIR REGEX WHAT: no C++ file under DIR has a line matching REGEX.
forbid() {
    local dir=$1 regex=$2 what=$3 hits
    [ -d "$dir" ] || return 0
    hits=$(grep -rnE --include='*.h' --include='*.cpp' "$regex" "$dir")
    if [ -n "$hits" ]; then
        echo "$what:"
        echo "$hits"
        failures=$((failures + 1))
    fi
}

ours='^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]'
qt='^[[:space:]]*#[[:space:]]*include[[:space:]]*<Q'
forbid platform "${ours}(retrieval|capture|ui|res|cli)/" "platform/ includes a layer above it"
forbid retrieval "${ours}(capture|ui|res|cli)/" "retrieval/ includes a layer above it"
forbid capture "${ours}(ui|res|cli)/" "capture/ includes a layer above it"
forbid cli "${ours}ui/" "cli/ includes the window's code"
forbid res "${ours}(platform|retrieval|capture|ui|cli)/" "res/ is data and includes no code"
forbid tools/sample-portal "${ours}(platform|retrieval|capture|ui|res|cli)/" \
    "the sample portal includes the code it checks"
for dir in platform retrieval capture res cli tools ui/logic; do
    forbid "$dir" "$qt" "$dir/ includes Qt"
done
# Inside the window: the Qt-free logic includes none of the widgets, and the
# dialog machinery knows no window made with it.
forbid ui/logic "${ours}ui/(dialog|history|settings|ranking)" "ui/logic/ includes the window's widgets"
forbid ui/dialog "${ours}ui/(history|settings|ranking)" "ui/dialog/ includes a window made with it"
forbid export "${ours}(ui|res|cli)/" "export/ includes the window's or rankelle-capture's code"
forbid export "$qt" "export/ includes Qt"
[ "$failures" -eq 0 ] && echo "layers hold"
[ "$failures" -eq 0 ]
