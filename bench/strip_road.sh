#!/usr/bin/env bash
# The strip road of the bitmap-only enlargements beside the float road: every enlargement
# with a strip road at its defaults, on 300 x 8000 and 1500 x 8000 pictures opened without
# float buffers (the strip road) and with them (the float road), at one thread and
# at every hardware thread, one process each, with the figures of each road
# (bench/roadfigures.sh) and the ratios of CPU (user + system) and peak. ZEP_STRIP_COMMANDS
# and ZEP_STRIP_SIZES narrow the run. Both roads save a JPEG, written from the display
# bitmap by one writer on either road: a PNG goes through the general library on a picture
# without float image (one thread, zlib) and through the own writer on a float picture, so
# a PNG save measured the two writers (most of the quick enlargements' CPU) rather
# than the two roads. The scale factors of 2 set below are the target of the commands that
# take it (Pyramid Simulation, x2); the others enlarge by their own pass or factor setting:
# Xin Li, Jensen Xin Li, Jensen DDL and Old DDL one doubling (x2), the modified B-spline its
# Scale Factor (x3), New DDL its Size Iters. (2 doublings, x4) and the pseudo-inverse its
# Integer Enlargement Scale (x4).
#   bench/strip_road.sh ZEP-RUN [WORK-DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/roadfigures.sh"
zep_run=$(realpath "$1")
work=${2:-$(mktemp -d)}
mkdir -p "$work/home"
work=$(realpath "$work")
cd "$work"
commands=${ZEP_STRIP_COMMANDS:-"XinLi JensenXinLi JensenDdl OldDataDependentLanczos \
NewDataDependentLanczos ModifiedBSpline PseudoInverseEnlargement PyramidSimulation"}
sizes=${ZEP_STRIP_SIZES:-"300x8000 1500x8000"}
for size in $sizes; do
  [ -f "in-$size.png" ] || /usr/bin/python3 "$here/road_input.py" "in-$size.png" "${size%x*}" "${size#*x}"
done
cpu() { read -r _ u s _ <<<"$1"; echo "$u + $s" | bc -l; }
peak() { echo "${1##* }"; }
for size in $sizes; do
  for command in $commands; do
    for float in False True; do
      cat > "$command-$float.zep" <<ZEP
new
set autoQuery False
set noFloatBuffersOnRead $([ $float = True ] && echo False || echo True)
set precedence Horizontal Scale (Maintain Aspect Ratio)
set horizontalScaleFactor 2
set verticalScaleFactor 2
open $work/in-$size.png
command $command
save $work/out-$command-$float.jpg
quit
ZEP
    done
    for threads in 1 "$(nproc)"; do
      road "out-$command-False.jpg" "$zep_run" --home "$work/home" --threads "$threads" \
        "$command-False.zep"
      strip=$figures
      road "out-$command-True.jpg" "$zep_run" --home "$work/home" --threads "$threads" \
        "$command-True.zep"
      float=$figures
      printf '%-26s %-10s %2s threads: strip %7.2f s, float %7.2f s; CPU ratio %5.2f, peak ratio %5.2f (load %s)\n' \
        "$command" "$size" "$threads" "$(wall "$strip")" "$(wall "$float")" \
        "$(echo "$(cpu "$strip") / $(cpu "$float")" | bc -l)" \
        "$(echo "$(peak "$strip") / $(peak "$float")" | bc -l)" "$(cut -d' ' -f1 /proc/loadavg)"
      row_figures "$threads" strip "$strip" float "$float"
    done
  done
done
