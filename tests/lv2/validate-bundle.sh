#!/usr/bin/env bash
# Checks an LV2 bundle against the LV2 schemas that Debian's lv2-dev ships, with
# sord_validate. One error is JUCE's design and hosts rely on it: the choice parameters carry
# lv2:portProperty lv2:enumeration, which the schema allows on ports only, and which tells a host
# (jalv's generic UI, for one) to show the choice as a menu. Anything else it reports fails.
# Usage: validate-bundle.sh BUNDLE.lv2 PLUGIN_URI
set -euo pipefail
bundle="$1"
uri="$2"

mapfile -t schemas < <(dpkg-query -L lv2-dev 2>/dev/null | grep '\.ttl$' || true)
if [ "${#schemas[@]}" -eq 0 ]; then
    echo "validate-bundle: the LV2 schemas are missing: install lv2-dev" >&2
    exit 1
fi

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
sord_validate -l "${schemas[@]}" "$bundle"/*.ttl >"$scratch/summary" 2>"$scratch/report" || true

core="http://lv2plug.in/ns/lv2core#"
accepted="^error: Subject not in domain <${core}Port>\t\Q$uri:\E\w+\t${core}portProperty\t${core}enumeration$"

cat "$scratch/summary"
grep -P "$accepted" "$scratch/report" | sed 's/^/accepted: /' || true
if grep -v -P "$accepted" "$scratch/report" >"$scratch/rest"; then
    sed 's/^/  /' "$scratch/rest"
    echo "validate-bundle: $bundle does not validate" >&2
    exit 1
fi
if ! grep -q '^Found [0-9]* errors\? among [0-9]* files' "$scratch/summary"; then
    echo "validate-bundle: sord_validate gave no summary" >&2
    exit 1
fi
