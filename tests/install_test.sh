#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# `cmake --install` of the build tree into a scratch DESTDIR: the files land
# where a desktop and man look for them, the desktop entry, the manual page
# and the software-centre listing pass their checkers, the changelog and the
# listing carry the project's version, the copyright file carries LICENSE,
# and the installed program, with no build tree beside it, finds its
# language files in the installed data folder.
#
#   tests/install_test.sh BUILD_DIR VERSION [CMAKE]
#
# The language check watches the settings store: a program that finds the
# remembered language "english" among its files selects "English" and writes
# that spelling back. The same start with the installed language folder
# moved away must leave the store as it was.
set -euo pipefail

build=$1
version=$2
cmake=${3:-cmake}
source=$(cd "$(dirname "$0")/.." && pwd)
scratch=$(mktemp -d /tmp/schedutil-install-XXXXXX)
program_pid=
cleanup() {
  if [[ -n $program_pid ]]; then kill "$program_pid" 2>/dev/null || true; fi
  rm -rf "$scratch"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

stage=$scratch/stage
DESTDIR=$stage "$cmake" --install "$build" --prefix /usr >"$scratch/install.log" ||
  { cat "$scratch/install.log" >&2; fail "cmake --install failed"; }

# --- the layout: exactly these files ---
expected=(
  usr/bin/schedutil
  usr/libexec/schedutil/add-settings-key
  usr/libexec/schedutil/create-settings-key
  usr/share/applications/schedutil.desktop
  usr/share/doc/schedutil/changelog.gz
  usr/share/doc/schedutil/copyright
  usr/share/man/man1/schedutil.1.gz
  usr/share/metainfo/org.example.schedutil.metainfo.xml
  usr/share/schedutil/language/utility/English.ini
  usr/share/schedutil/language/utility/Korean.ini
)
for size in 16 24 32 48 64 128 256; do
  expected+=("usr/share/icons/hicolor/${size}x${size}/apps/schedutil.png")
done
diff -u <(printf '%s\n' "${expected[@]}" | sort) <(cd "$stage" && find . -type f -printf '%P\n' | sort) ||
  fail "the installed files differ from the layout (- expected, + installed)"

for size in 16 24 32 48 64 128 256; do
  icon=$stage/usr/share/icons/hicolor/${size}x${size}/apps/schedutil.png
  file -b "$icon" | grep -q "^PNG image data, $size x $size," || fail "$icon: $(file -b "$icon")"
done
cmp -s "$stage/usr/share/schedutil/language/utility/Korean.ini" \
  "$source/res/language/utility/Korean.ini" || fail "Korean.ini is not the file in res/"

# --- the desktop entry and the manual page ---
desktop=$stage/usr/share/applications/schedutil.desktop
desktop-file-validate "$desktop" || fail "desktop-file-validate: $desktop"
grep -qx 'Exec=schedutil' "$desktop" || fail "the desktop entry does not start schedutil"
grep -qx 'Icon=schedutil' "$desktop" || fail "the desktop entry does not name the icon schedutil"

manual=$stage/usr/share/man/man1/schedutil.1.gz
man_warnings=$(man --warnings -l "$manual" 2>&1 >/dev/null) || fail "man -l $manual failed: $man_warnings"
[[ -z $man_warnings ]] || fail "man --warnings -l $manual: $man_warnings"
page=$(MANWIDTH=200 man -l "$manual" 2>/dev/null)
grep -qF "schedutil $version" <<<"$page" || fail "the manual page does not carry the version $version"
# Every key and option of the usage that --help prints is in the synopsis,
# so a new form of the command line cannot go unmentioned.
synopsis=$(sed -n '/^SYNOPSIS/,/^DESCRIPTION/p' <<<"$page")
usage=$("$stage/usr/bin/schedutil" --help | sed '/^$/q')
words=$(grep -oE '[a-z]+=[A-Z]+|--[a-z]+|/[a-z]+' <<<"$usage" | sort -u)
[[ $(wc -l <<<"$words") -ge 5 ]] || fail "no usage read from --help: $usage"
for word in $words; do
  grep -qF -- "$word" <<<"$synopsis" || fail "the manual page's synopsis lacks $word (from --help)"
done
# The exit statuses: the same numbers with the same words in the usage and
# in the manual page's EXIT STATUS, so that neither gains, loses or changes
# a status alone. One "N|meaning" line a status, the meaning compared
# without regard to case, spacing or a closing full stop (the manual writes
# sentences). The usage indents a status by two, its continuation further;
# the manual (rendered as ASCII, so hyphens stay hyphens) by seven, with
# the text in its own column, so a sentence that wraps before a number is
# no status.
statuses_of_usage() {
  awk '/^Exit status:$/ { on = 1; next }
    on && /^$/ { exit }
    on && /^  [0-9]+ / { if (n != "") print n "|" text; n = $1; $1 = ""; text = $0; next }
    on { text = text " " $0 }
    END { if (n != "") print n "|" text }'
}
statuses_of_manual() {
  awk '/^EXIT STATUS$/ { on = 1; next }
    on && /^[^ ]/ { exit }
    on && /^       [0-9]+   +[^ ]/ { if (n != "") print n "|" text; n = $1; $1 = ""; text = $0; more = 1; next }
    on && /^        +[^ ]/ && more { text = text " " $0; next }
    on { more = 0 }
    END { if (n != "") print n "|" text }'
}
normalised() {
  awk -F '|' '{ t = tolower($2); gsub(/[ \t]+/, " ", t); sub(/^ /, "", t); sub(/ $/, "", t)
    sub(/\.$/, "", t); print $1 "|" t }'
}
usage_statuses=$("$stage/usr/bin/schedutil" --help | statuses_of_usage | normalised)
manual_statuses=$(LC_ALL=C MANWIDTH=200 man -l "$manual" 2>/dev/null | statuses_of_manual | normalised)
grep -q '^0|.' <<<"$usage_statuses" || fail "no exit status 0 read from --help: $usage_statuses"
diff -u <(echo "$usage_statuses") <(echo "$manual_statuses") ||
  fail "the exit statuses of --help and of the manual page differ (- --help, + manual)"
# The scripting reference's one table lists the same numbers.
diff -u <(cut -d '|' -f 1 <<<"$usage_statuses") \
  <(sed -nE '/^## Exit status$/,/^## /s/^\| ([0-9]+) \|.*/\1/p' "$source/docs/scripting.md") ||
  fail "the exit statuses of --help and of docs/scripting.md's table differ (- --help, + table)"
for text in SCHEDUTIL_PORT_DIR /etc/schedutil/ports /usr/share/schedutil; do
  grep -qF -- "$text" <<<"$page" || fail "the manual page does not mention $text"
done

# --- the changelog, the software-centre listing and the copyright ---
changelog=$stage/usr/share/doc/schedutil/changelog.gz
file -b "$changelog" | grep -q 'max compression' || fail "$changelog: $(file -b "$changelog")"
gzip -dc "$changelog" >"$scratch/changelog"
parsed=$(dpkg-parsechangelog -l "$scratch/changelog") || fail "dpkg-parsechangelog cannot read $changelog"
[[ $(sed -n 's/^Version: //p' <<<"$parsed") == "$version" ]] ||
  fail "the package's changelog starts with another version than $version:"$'\n'"$parsed"

metainfo=$stage/usr/share/metainfo/org.example.schedutil.metainfo.xml
# The whole tree, so the listing's desktop id must name the installed entry.
appstreamcli validate-tree --pedantic --strict --no-net "$stage" >"$scratch/appstream.log" 2>&1 ||
  { cat "$scratch/appstream.log" >&2; fail "appstreamcli validate-tree"; }
first_release=$(grep -m 1 -o '<release version="[^"]*"' "$metainfo" || true)
[[ $first_release == "<release version=\"$version\"" ]] ||
  fail "the listing's newest release is '$first_release', not $version"
# Every picture the listing shows is one in docs/, published under its name.
pictures=$(sed -nE 's|.*<image>(.*)</image>.*|\1|p' "$metainfo")
[[ -n $pictures ]] || fail "the listing shows no screenshot"
for url in $pictures; do
  [[ $url == https://*/docs/* ]] || fail "the screenshot $url is no https address of a picture in docs/"
  [[ -f $source/docs/${url##*/} ]] || fail "the screenshot $url is not in docs/"
done

copyright=$stage/usr/share/doc/schedutil/copyright
head -n 1 "$copyright" | grep -qxF 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "$copyright is not in the machine-readable format"
# The text of the stand-alone paragraph "License: NAME", its lines
# unindented and its "." lines empty.
licence_text() {
  awk -v name="License: $1" 'BEGIN { RS = ""; FS = "\n" } $1 == name { for (i = 2; i <= NF; i++) print $i }' \
    "$copyright" | sed 's/^ //;s/^\.$//'
}
diff -u <(sed -n '/^Permission is hereby/,/^SOFTWARE\.$/p' "$source/LICENSE") <(licence_text Expat) ||
  fail "the copyright file's Expat text is not LICENSE's (- LICENSE, + copyright)"
holder=$(sed -n 's/^Copyright (c) //p' "$source/LICENSE")
grep -qxF "Copyright: $holder" "$copyright" || fail "the copyright file does not name '$holder' as LICENSE does"
grep -qF 'SIL Open Font License, Version 1.1' <(licence_text OFL-1.1) ||
  fail "the copyright file lacks the font's licence"
grep -qx 'Files: .*NanumGothicCoding.ttf' "$copyright" || fail "the copyright file has no paragraph for the font"

# --- the installed program ---
installed=$stage/usr/bin/schedutil
[[ $("$installed" --version) == "schedutil $version" ]] ||
  fail "--version says '$("$installed" --version)', not 'schedutil $version'"

store=$scratch/settings.ini
# Starts the installed window on the offscreen platform with "english"
# remembered and waits up to `limit` seconds for the store to read
# Language=English; prints the store's Language line at the end.
run_window() {
  local limit=$1
  printf '[SOFTWARE\\Tavrel Electronics\\OrvexUtility]\nLanguage=english\n' >"$store"
  env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen \
    SCHEDUTIL_SETTINGS="$store" SCHEDUTIL_DATA_DIR="$scratch/data" SCHEDUTIL_PORT_DIR="$scratch/ports" \
    "$installed" 2>"$scratch/program.err" &
  program_pid=$!
  local waited=0
  while ((waited < limit * 10)) && ! grep -qx 'Language=English' "$store"; do
    kill -0 "$program_pid" 2>/dev/null || break
    sleep 0.1
    waited=$((waited + 1))
  done
  kill -0 "$program_pid" 2>/dev/null || { cat "$scratch/program.err" >&2; fail "the installed program ended early"; }
  kill -TERM "$program_pid"
  wait "$program_pid" || { cat "$scratch/program.err" >&2; fail "the installed program exited with $?"; }
  program_pid=
  grep '^Language=' "$store"
}

[[ $(run_window 20) == Language=English ]] ||
  fail "the installed program did not select English from $stage/usr/share/schedutil/language/utility"
# The control: with the data folder's languages gone nothing matches, so
# the remembered spelling stays.
mv "$stage/usr/share/schedutil/language" "$scratch/language-away"
[[ $(run_window 3) == Language=english ]] ||
  fail "without the installed language folder the program still found a language"

echo "installed layout, desktop entry, manual page and language lookup: ok"
