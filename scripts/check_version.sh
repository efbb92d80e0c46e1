#!/bin/sh
# Checks that a tree says one version everywhere: CMakeLists.txt's project
# VERSION, TOLLIVAN_VERSION of dialog/resources/resource.h (the About box and
# the programs' version resources), the assembly version of the programs'
# manifest (dialog/resources/tollivan.manifest, 0.7 as 0.7.0.0), and the newest released section of
# CHANGELOG.md ("## 0.7 — 2026-12-14"; an "## Unreleased" section may stand
# above it). Prints the version; exits 1 naming what disagrees.
# Usage: check_version.sh [TREE]
set -eu
tree=${1:-$(dirname "$0")/..}
fail() { echo "version: $*" >&2; exit 1; }

resource=$(sed -n 's/^#define[[:space:]]*TOLLIVAN_VERSION[[:space:]]*"\([^"]*\)".*/\1/p' "$tree/dialog/resources/resource.h")
[ -n "$resource" ] || fail "no TOLLIVAN_VERSION in dialog/resources/resource.h"
project=$(sed -n 's/^project(Tollivan VERSION \([0-9.]*\).*/\1/p' "$tree/CMakeLists.txt")
[ "$project" = "$resource" ] ||
    fail "CMakeLists.txt says version '$project', dialog/resources/resource.h '$resource'"
manifest=$(sed -n 's/.*<assemblyIdentity[^>]*name="Tollivan"[^>]*version="\([0-9.]*\)".*/\1/p' "$tree/dialog/resources/tollivan.manifest")
[ "$manifest" = "$resource.0.0" ] ||
    fail "dialog/resources/tollivan.manifest says version '$manifest', not '$resource.0.0'"
heading=$(grep -m1 '^## ' "$tree/CHANGELOG.md" | sed 's/^## //') || true
[ "$heading" = Unreleased ] && heading=$(grep '^## ' "$tree/CHANGELOG.md" | sed -n '2s/^## //p')
[ -n "$heading" ] || fail "CHANGELOG.md has no section of a release"
released=${heading%% *}
[ "$released" = "$resource" ] ||
    fail "the newest release of CHANGELOG.md is '$released', the programs say '$resource'"
date=$(printf '%s\n' "$heading" | sed -n 's/^[^ ]* [—-] \(.*\)$/\1/p')
if [ "$heading" != "$released" ]; then
    printf '%s\n' "$date" | grep -qE '^[0-9]{4}-[0-9]{2}-[0-9]{2}$' ||
        fail "CHANGELOG.md's heading '## $heading' is not '## $released — YYYY-MM-DD'"
fi
echo "$resource"
