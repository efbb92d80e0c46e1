#!/bin/sh
# scripts/check_version.sh packs a tree only when CMakeLists.txt, resource.h,
# the manifest and CHANGELOG.md say one version: each way they can differ is
# refused.
# Usage: version_check.sh SOURCE_DIR
set -u
source=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0

# tree NAME PROJECT RESOURCE CHANGELOG-HEADINGS...
tree() {
    dir="$work/$1"
    mkdir -p "$dir/dialog/resources"
    printf 'cmake_minimum_required(VERSION 3.25)\nproject(Tollivan VERSION %s LANGUAGES C CXX)\n' "$2" >"$dir/CMakeLists.txt"
    printf '#define TOLLIVAN_VERSION        "%s"\n' "$3" >"$dir/dialog/resources/resource.h"
    printf '<assemblyIdentity type="win32" name="Tollivan" version="%s.0.0" processorArchitecture="*"/>\n' "$3" \
        >"$dir/dialog/resources/tollivan.manifest"
    shift 3
    { echo "# Changelog"; for heading in "$@"; do printf '\n## %s\n\n- a change\n' "$heading"; done; } >"$dir/CHANGELOG.md"
}
expect() {  # WANT(ok|refused) NAME
    if out=$(sh "$source/scripts/check_version.sh" "$work/$2" 2>&1); then got=ok; else got=refused; fi
    [ "$got" = "$1" ] || { echo "FAIL: $2: $got, not $1: $out" >&2; status=1; }
}

tree released 0.7 0.7 "0.7 — 2026-12-14" "0.6"
expect ok released
tree unreleased_above 0.7 0.7 "Unreleased" "0.7 — 2026-12-14" "0.6"
expect ok unreleased_above
tree old_release_undated 0.6 0.6 "Unreleased" "0.6"
expect ok old_release_undated
tree resource_behind 0.7 0.6 "0.7 — 2026-12-14" "0.6"
expect refused resource_behind
tree changelog_behind 0.7 0.7 "Unreleased" "0.6"
expect refused changelog_behind
tree changelog_ahead 0.6 0.6 "0.7 — 2026-12-14" "0.6"
expect refused changelog_ahead
tree bad_date 0.7 0.7 "0.7 — 14.12.2026" "0.6"
expect refused bad_date
tree no_release 0.7 0.7 "Unreleased"
expect refused no_release
tree manifest_behind 0.7 0.7 "0.7 — 2026-12-14" "0.6"
sed -i 's/version="0.7.0.0"/version="0.6.0.0"/' "$work/manifest_behind/dialog/resources/tollivan.manifest"
expect refused manifest_behind
# The project's own tree.
if ! sh "$source/scripts/check_version.sh" "$source" >/dev/null; then
    echo "FAIL: the project's own tree disagrees about its version" >&2
    status=1
fi
[ "$status" -eq 0 ] && echo "ok: versions that disagree are refused"
exit $status
