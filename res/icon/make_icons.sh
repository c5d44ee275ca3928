#!/bin/sh
# SPDX-License-Identifier: MIT
# Renders schedutil.svg into the PNG sizes the frame library compiles in.
# Qt's SVG image plugin is not always installed, so the PNGs are kept in the
# repository and this script is run only after the drawing changes.
# Needs rsvg-convert (Debian: librsvg2-bin); each size is drawn at its own
# resolution rather than scaled down from a large one.
set -eu
cd "$(dirname "$0")"
if ! command -v rsvg-convert >/dev/null 2>&1; then
  echo "rsvg-convert not found: install librsvg2-bin" >&2
  exit 1
fi
for size in 16 32 48 64 128 256; do
  echo "schedutil_${size}.png"
  rsvg-convert --width "$size" --height "$size" --format png \
    --output "schedutil_${size}.png" schedutil.svg
done
