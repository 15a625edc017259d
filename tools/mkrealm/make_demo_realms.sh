#!/usr/bin/env bash
# Remakes the demo world's two realms with the mkrealm tool: Meadow (gentle
# ground, a river across it and a flattened building site in its drawn
# heights) and Ridge (steep hills, no drawn-height file). Both are 65 x 65
# vertices, 12800 x 12800 world units.
# Usage: tools/mkrealm/make_demo_realms.sh [path of mkrealm] [output folder]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
mkrealm="${1:-$here/build/release/tools/mkrealm/mkrealm}"
out="${2:-$here/data/missions/demo}"
types="grass,sand,mud,rock,meadow"
rm -rf "$out/Meadow" "$out/Ridge"
"$mkrealm" "$out/Meadow" --name meadow --size 65 65 --height 1000 --hills 3 160 \
  --river 0 6000 12800 7000 500 700 900 \
  --types "$types" --base 4 --paint 6400 6500 900 1 \
  --flatten 3200 3200 1200 1050
"$mkrealm" "$out/Ridge" --name ridge --size 65 65 --height 8000 --hills 11 6000 \
  --types "$types" --base 0 --slope-paint 6400 6400 9000 0 3 \
  --no-visible
