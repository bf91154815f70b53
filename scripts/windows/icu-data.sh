#!/usr/bin/env bash
# Cuts ICU's full data archive (31 MB) down to what the engine reads, and
# writes it as an assembly file that defines ICU's data entry point, to be
# linked in place of the full static data library.
# Usage: icu-data.sh FULL_DAT OUT_DIR   (writes OUT_DIR/icudata.S)
#
# Kept: the locale bundles at the top level (number symbols and patterns of
# every language, for NumberFormatter), plural rules, likely subtags and the
# other supplemental tables that locale parsing and number formatting open
# (the currency tables' root among them), and the small property files. Dropped: collation, break iteration,
# transliteration, charset converters, time zones, and the display names of
# currencies, languages, regions and units (no engine code asks for them).
set -euo pipefail
full="$1"
out="$2"
name="$(basename "$full" .dat)" # icudt72l
entry="${name%l}"               # icudt72: the entry point is icudt72_dat
mkdir -p "$out"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

icupkg -l "$full" >"$work/all.txt"
{
  # Everything in a subfolder, and every kind of file but bundles, property
  # and normalisation data. The number formatter opens the currency tables'
  # root, pool and supplemental data even for plain numbers, and fails
  # without them; the currency names of each language stay out.
  grep -vE '^[^/]+\.(res|icu|nrm)$' "$work/all.txt" |
    grep -vE '^curr/(pool|root|supplementalData|res_index)\.res$' || true
  grep -E '^(unames\.icu|zoneinfo64\.res|metaZones\.res|timezoneTypes\.res|windowsZones\.res|tzdbNames\.res|uts46\.nrm|nfkc_cf\.nrm)$' \
    "$work/all.txt" || true
} >"$work/remove.txt"
icupkg -r "$work/remove.txt" "$full" "$work/$name.dat"
genccode -q -a gcc-mingw64 -e "$entry" -d "$work" "$work/$name.dat"
mv "$work/${name}_dat.S" "$out/icudata.S"
