#!/usr/bin/env bash
# The Debian changelog made from CHANGELOG.md (packaging/debian-changelog.cmake):
# a fixture with two releases, an [Unreleased] section, headings, wrapped
# items and the characters CMake's lists trip over (";" and "[") becomes the
# expected changelog, which dpkg-parsechangelog reads back; a changelog
# whose newest release is not the version built, or with a date that is no
# date, stops the build; and the project's own CHANGELOG.md converts.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/kaiten-changelog.XXXXXX")
trap 'rm -rf "$work"' EXIT
failed=0
convert() {  # convert IN VERSION: writes $work/out, the status is cmake's
  cmake -DIN="$1" -DOUT="$work/out" -DPACKAGE=kaiten -DVERSION="$2" \
    "-DMAINTAINER=The kaiten lesson developers <kaiten@example.org>" \
    -P "$top/packaging/debian-changelog.cmake" >"$work/log" 2>&1
}

cat >"$work/two.md" <<'EOF'
# Changelog

## [Unreleased]

- not yet released; not in the package

## [1.1.0] - 2027-03-01

### Added

- a key; and a [bracket
  that goes on] on the next line

### Fixed

- the other thing

## [1.0.0] - 2026-12-22

- first
EOF
cat >"$work/two.expected" <<'EOF'
kaiten (1.1.0) unstable; urgency=medium

  [ Added ]
  * a key; and a [bracket
    that goes on] on the next line
  [ Fixed ]
  * the other thing

 -- The kaiten lesson developers <kaiten@example.org>  Mon, 01 Mar 2027 12:00:00 +0000

kaiten (1.0.0) unstable; urgency=medium

  * first

 -- The kaiten lesson developers <kaiten@example.org>  Tue, 22 Dec 2026 12:00:00 +0000
EOF
if convert "$work/two.md" 1.1.0 && cmp -s "$work/out" "$work/two.expected"; then
  versions=$(dpkg-parsechangelog -l "$work/out" --format rfc822 --all | sed -n 's/^Version: //p' | tr '\n' ' ')
  [ "$versions" = "1.1.0 1.0.0 " ] || { echo "changelog: dpkg-parsechangelog reads versions: $versions"; failed=1; }
else
  echo "changelog: two releases did not convert as expected:"; cat "$work/log"
  diff "$work/two.expected" "$work/out" || true
  failed=1
fi

# Rows: fixture, version built, what the error must say.
printf '# C\n\n## [0.9.0] - 2026-12-01\n\n- old\n' >"$work/older.md"
printf '# C\n\n## [1.0.0] - 2026-13-40\n\n- bad day\n' >"$work/baddate.md"
printf '# C\n\n## [Unreleased]\n\n- nothing released\n' >"$work/none.md"
while read -r fixture version message; do
  if convert "$work/$fixture" "$version"; then
    echo "changelog: $fixture converted for $version, but must not"; failed=1
  elif ! tr -s ' \n' '  ' <"$work/log" | grep -q -F "$message"; then
    echo "changelog: $fixture failed without \"$message\":"; cat "$work/log"; failed=1
  fi
done <<'EOF'
older.md 1.0.0 the newest release is "0.9.0", not 1.0.0
baddate.md 1.0.0 not a date: 2026-13-40
none.md 1.0.0 the newest release is "", not 1.0.0
EOF

version=$(sed -n 's/^project([^)]*VERSION \([0-9.]*\).*/\1/p' "$top/CMakeLists.txt" | head -1)
if convert "$top/CHANGELOG.md" "$version"; then
  [ "$(dpkg-parsechangelog -l "$work/out" -S Version)" = "$version" ] ||
    { echo "changelog: CHANGELOG.md's newest entry is not $version"; failed=1; }
else
  echo "changelog: CHANGELOG.md does not convert:"; cat "$work/log"; failed=1
fi

[ "$failed" -eq 0 ] || { echo "changelog: FAILED"; exit 1; }
echo "changelog: passed"
