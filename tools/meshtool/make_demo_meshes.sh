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
# 2.5-second walk; a grass tuft of five thin blades; and the demo village's
# glTF houses, trees and rocks in the folders their entities name.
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
# The demo village's glTF models where its entities name them: houses (three
# levels of detail, a foundation while building) and trees (near and far) on
# one bone each, so that their animations play (the trees sway, the houses
# stand still), and rocks (rigid), with plain materials; the files named as
# animations carry one.
for d in House Trees Rocks; do mkdir -p "$here/data/Models/$d"; done
house="$here/data/Models/House" trees="$here/data/Models/Trees" rocks="$here/data/Models/Rocks"
walls="--mesh walls box:9,7,4" roof="--mesh roof cone:6.2,3,4@0,0,4"
"$tool" glb "$house/house.glb" --name house --bone root $walls $roof
"$tool" glb "$house/house_lod1.glb" --name house --bone root $walls $roof
"$tool" glb "$house/house_lod2.glb" --name house --bone root --mesh walls box:9,7,6
"$tool" glb "$house/house_idle.glb" --name house --bone root --anim 4000 $walls
"$tool" glb "$house/house_build.glb" --name house --bone root --anim 6000 --mesh walls box:9,7,1.5
"$tool" glb "$house/farmhouse_work.glb" --name house --bone root --anim 3000 $walls $roof
"$tool" glb "$trees/tree.glb" --name tree --bone root --mesh bark cylinder:0.25,2,8 --mesh leaves --wind cone:1.8,4,10@0,0,1.6
"$tool" glb "$trees/tree_far.glb" --name tree --bone root --mesh bark cylinder:0.25,2,4 --mesh leaves --wind cone:1.8,4,5@0,0,1.6
"$tool" glb "$trees/tree_sway.glb" --name tree --bone root --anim 5000:4 --mesh bark cylinder:0.25,2,4
"$tool" glb "$rocks/rock.glb" --name rock --mesh rock sphere:0.9,10,0.6
for m in house tree rock watchtower watchtower_lod1 lamp grasstuft; do "$tool" dump "$out/$m.smsh"; done
"$tool" dump "$out/flag.vmsh"
"$tool" dump "$out/flag.vanm"
"$tool" dump "$out/animal.skmsh"
"$tool" dump "$out/animal.skanm"
for m in windtree house figure; do "$tool" dump "$out/$m.glb"; done
