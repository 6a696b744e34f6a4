#!/usr/bin/env bash
# Saving a 6000 x 4000 photograph as 8-bit PNG at compression levels 9 (our settings'
# default) and 6, file to file, one process each: zep-run (open, save) beside
# `vips pngsave --compression` and ImageMagick's `convert -define png:compression-level`, at
# one thread and at every hardware thread, with the figures of each road
# (bench/roadfigures.sh) and the file sizes. Opening is part of every road alike. With an
# EARLIER zep-run (one built from an older commit), its road runs beside ours, interleaved,
# and the row gives our CPU and wall as ratios of its own.
#   bench/png_road.sh ZEP-RUN [WORK-DIR [EARLIER]]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
earlier=${3:+$(realpath "$3")}
. "$here/roadfigures.sh"
. "$here/road_input.sh"

# cpu FIGURES: the user and system milliseconds of a road's figures, together.
cpu() {
  local u s
  read -r _ u s _ <<<"$1"
  echo "$u + $s" | bc -l
}

for level in 9 6; do
  cat > "save$level.zep" <<ZEP
new
set pngCompressionLevel $level
open $work/in.png
save $work/zep$level.png
quit
ZEP
done

for threads in 1 "$(nproc)"; do
  for level in 9 6; do
    road "zep$level.png" "$zep_run" --home "$work/home" --threads "$threads" "save$level.zep"
    t_zep=$figures
    if [ -n "$earlier" ]; then
      sed "s/zep$level.png/earlier$level.png/" "save$level.zep" >"earlier$level.zep"
      road "earlier$level.png" "$earlier" --home "$work/home" --threads "$threads" \
        "earlier$level.zep"
      t_earlier=$figures
    fi
    road "vips$level.png" env VIPS_CONCURRENCY="$threads" vips pngsave in.png "vips$level.png" \
      --compression "$level"
    t_vips=$figures
    road "im$level.png" env MAGICK_THREAD_LIMIT="$threads" convert in.png \
      -define png:compression-level="$level" PNG24:"im$level.png"
    t_im=$figures
    echo "PNG save at level $level, $threads thread(s), load $(cut -d' ' -f1-3 /proc/loadavg)"
    printf '%-34s %8.3f s %12d bytes\n' "zep-run (open, save)" "$(wall "$t_zep")" \
      "$(stat -c %s "zep$level.png")" "vips pngsave --compression $level" "$(wall "$t_vips")" \
      "$(stat -c %s "vips$level.png")" "convert png:compression-level=$level" \
      "$(wall "$t_im")" "$(stat -c %s "im$level.png")"
    if [ -n "$earlier" ]; then
      printf '%-34s %8.3f s %12d bytes\n' "earlier zep-run (open, save)" "$(wall "$t_earlier")" \
        "$(stat -c %s "earlier$level.png")"
      row_figures "$threads" zep-run "$t_zep" earlier "$t_earlier" vips "$t_vips" convert "$t_im"
      printf 'ratio zep-run / earlier: CPU %6.3f wall %6.3f\n' \
        "$(echo "$(cpu "$t_zep") / $(cpu "$t_earlier")" | bc -l)" \
        "$(echo "$(wall "$t_zep") / $(wall "$t_earlier")" | bc -l)"
    else
      row_figures "$threads" zep-run "$t_zep" vips "$t_vips" convert "$t_im"
    fi
    printf 'ratio zep-run / vips:    %6.2f\n' "$(echo "$(wall "$t_zep") / $(wall "$t_vips")" | bc -l)"
    printf 'ratio zep-run / convert: %6.2f\n' "$(echo "$(wall "$t_zep") / $(wall "$t_im")" | bc -l)"
  done
done
