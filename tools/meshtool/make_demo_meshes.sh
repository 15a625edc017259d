#!/usr/bin/env bash
# Remakes the demo realm's static meshes with the mesh tool, beside the demo
# material in "data/Models/Demo": a house (a box with a four-sided roof), a
# tree (a trunk and a cone of leaves) and a rock (a flattened sphere), in
# renderer units (metres), standing on the origin, vertex layout 1; and a
# waving flag, a vertex-animated mesh with its looped animation; and a walking
# animal, a skinned mesh with its looped skeletal animation; a watchtower with
# a plainer far version (two levels of detail) and a lamp post; a glTF tree
# whose crown sways in the wind (two meshes: trunk and crown), a glTF house
# (one mesh, for instanced drawing) and a two-bone glTF figure with its
# 2.5-second walk; a grass tuft of five thin blades.
# Usage: tools/meshtool/make_demo_meshes.sh [path of the mesh tool]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
tool="${1:-$here/build/release/tools/meshtool/meshtool}"
out="$here/data/Models/Demo"
mkdir -p "$out"
"$tool" smsh "$out/house.smsh" box:3,3,2.5 cone:3.2,1.6,4@0,0,2.5
"$tool" smsh "$out/tree.smsh" cylinder:0.18,1.6,8 cone:1.1,3,10@0,0,1.2
"$tool" smsh "$out/rock.smsh" sphere:0.8,10,0.6
"$tool" smsh "$out/watchtower.smsh" box:1.6,1.6,6 box:2.4,2.4,0.3@0,0,6 cone:1.8,1.5,4@0,0,6.3
"$tool" smsh "$out/watchtower_lod1.smsh" box:1.6,1.6,7.8
"$tool" smsh "$out/lamp.smsh" cylinder:0.08,2.4,6 sphere:0.25,8@0,0,2.5
"$tool" smsh "$out/grasstuft.smsh" cone:0.14,1.3,3 cone:0.12,1.1,3@0.3,0.1,0 cone:0.12,1.2,3@-0.25,0.2,0 \
  cone:0.1,1,3@0.08,-0.3,0 cone:0.1,1.05,3@-0.2,-0.18,0
"$tool" flag "$out/flag" --frames 9 --duration 1600 --size 1.5,1 --grid 9,6
"$tool" animal "$out/animal" --frames 13 --duration 1200
"$tool" glb "$out/windtree.glb" --name windtree --mesh trunk cylinder:0.18,1.6,8 \
  --mesh crown --wind cone:1.1,3,10@0,0,1.2
"$tool" glb "$out/house.glb" --name house --mesh house box:3,3,2.5 cone:3.2,1.6,4@0,0,2.5
"$tool" figure "$out/figure.glb" "$out/figure_walk.glb" --duration 2500
for m in house tree rock watchtower watchtower_lod1 lamp grasstuft; do "$tool" dump "$out/$m.smsh"; done
"$tool" dump "$out/flag.vmsh"
"$tool" dump "$out/flag.vanm"
"$tool" dump "$out/animal.skmsh"
"$tool" dump "$out/animal.skanm"
for m in windtree house figure; do "$tool" dump "$out/$m.glb"; done
