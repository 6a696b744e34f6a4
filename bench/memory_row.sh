#!/usr/bin/env bash
# What the process holds between commands: one zep-run process runs a row of commands on a
# 6000 x 4000 photograph (Scale and Shift to [0,255], which keeps a restore copy; Gaussian
# blur of sigma 2; a median of radius 2; the save; Lanczos-3 to 50%), then New DDL x4 on a
# 300 x 8000 picture in a second window and a median stack of 8 frames of 3000 x 2000 in a
# third, and prints after each the resident memory beside the bytes of the live pictures
# (both layers of every window: float planes, masks, display bitmaps), the freed planes
# kept for reuse and the bound a finished command is held to: the live pictures plus 5%
# and 30 MB. The bound holds the anonymous share of the resident memory, what the program
# allocated: the rest is its code and libraries (some 27 MB of files mapped), the same
# after every command.
#   bench/memory_row.sh ZEP-RUN [WORK-DIR]
# ZEP_ROAD_SIZE (WxH) sets the photograph's size for a quick check that the script runs.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
zep_run=$(realpath "$1")
work=${2:-$(mktemp -d)}
mkdir -p "$work/home"
work=$(realpath "$work")
cd "$work"
size=${ZEP_ROAD_SIZE:-6000x4000}
w=${size%x*}
h=${size#*x}
make() { [ -f "$1" ] || /usr/bin/python3 "$here/road_input.py" "$@"; }
make "photo-$size.tif" "$w" "$h"
make tall.tif 300 8000
for f in 0 1 2 3 4 5 6 7; do make "frame$f.tif" $((w / 2)) $((h / 2)) --seed $((f + 1)); done

cat > row.zep <<ZEP
new
set autoQuery False
set conditional False
memory
open $work/photo-$size.tif
memory
command ScaleAndShiftTo0255
memory
set gaussianSx 2
set gaussianSy 2
command GaussianBlur
memory
set medianRadius 2
set medianIterations 1
command Median
memory
save $work/out.tif
memory
set precedence Horizontal Scale (Maintain Aspect Ratio)
set horizontalScaleFactor 0.5
set lanczosOrder 3
command Lanczos
memory
new
open $work/tall.tif
memory
command NewDataDependentLanczos
memory
new
set stackMode Median
answer files $(for f in 0 1 2 3 4 5 6 7; do printf '%s ' "$work/frame$f.tif"; done)
command Stacking
memory
quit
ZEP
steps=("empty window" "open $w x $h" "Scale and Shift to [0,255]" "Gaussian blur sigma 2"
  "median radius 2" "save TIFF" "Lanczos-3 50%" "open 300 x 8000" "New DDL x4"
  "median stack of 8 frames")
echo "Resident memory after each command of one process (load $(cut -d' ' -f1 /proc/loadavg))"
printf '  %-28s %11s %9s %9s %9s %9s\n' "after" "resident MB" "anon. MB" "live MB" "bound MB" \
  "kept MB"
i=0
over=0
while read -r _ _ resident _ _ anonymous _ _ live _ _ kept _; do
  bound=$(echo "$live * 1.05 + 30" | bc -l)
  verdict=within
  if [ "$(echo "$anonymous > $bound" | bc -l)" = 1 ]; then
    verdict=OVER
    over=$((over + 1))
  fi
  printf '  %-28s %11.1f %9.1f %9.1f %9.1f %9.1f  %s\n' "${steps[$i]}" "$resident" \
    "$anonymous" "$live" "$bound" "$kept" "$verdict"
  i=$((i + 1))
done < <("$zep_run" --home "$work/home" row.zep 2>/dev/null | grep '^memory resident')
if [ "$i" -ne "${#steps[@]}" ]; then
  echo "memory row failed: $i of ${#steps[@]} figures" >&2
  exit 1
fi
echo "  $over of $i over the bound"
