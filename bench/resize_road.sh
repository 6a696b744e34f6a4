#!/usr/bin/env bash
# The whole resize road timed file to file, one process each: zep-run (open a 6000 x 4000
# PNG, Lanczos-3 to 50%, save a PNG) beside `vips resize` and ImageMagick's
# `convert -resize 50%` doing the same job, with the ratios of the times and the figures
# of each road (bench/roadfigures.sh: user and system CPU, peak memory). The peers write their PNG at zlib level 9, the level of our settings'
# default "Compression Level" that the script's zep-run writes with. Each road runs with
# its default threads (ours: ZEP_THREADS or every hardware thread).
#   bench/resize_road.sh ZEP-RUN [WORK-DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/roadfigures.sh"
. "$here/road_input.sh"

# The same script as the end-to-end test.
sed -e "s|@IN@|$work/in.png|" -e "s|@OUT@|$work/zep.png|" \
  "$here/../tests/ops/resize/lanczos_half.zep.in" > half.zep

level=9

road zep.png "$zep_run" --home "$work/home" half.zep
zep=$figures
road vips.png vips resize in.png "vips.png[compression=$level]" 0.5 --kernel lanczos3
vips=$figures
road magick.png convert in.png -filter Lanczos -resize 50% -define png:compression-level=$level \
  PNG24:magick.png
im=$figures

printf '%-44s %8.3f s\n' \
  "zep-run (open, Lanczos 50%, save)" "$(wall "$zep")" \
  "vips resize 0.5 lanczos3" "$(wall "$vips")" \
  "convert -filter Lanczos -resize 50%" "$(wall "$im")"
row_figures "${ZEP_THREADS:-$(nproc)}" zep-run "$zep" vips "$vips" convert "$im"
printf 'ratio zep-run / vips:    %6.2f\n' "$(echo "$(wall "$zep") / $(wall "$vips")" | bc -l)"
printf 'ratio zep-run / convert: %6.2f\n' "$(echo "$(wall "$zep") / $(wall "$im")" | bc -l)"
