#!/usr/bin/env bash
# Point operations timed file to file, one process each, on a 6000 x 4000 PNG: zep-run
# (open, Gamma 2 by F2, save) beside `convert -evaluate pow 2` and `vips gamma` (which
# raises to 1/exponent), and zep-run's Histogram Equalization beside `convert -equalize`,
# with the ratios of the times and the figures of each road (bench/roadfigures.sh). All
# write PNG at zlib level 9, our settings' default. Each road runs with its default threads
# (ours: ZEP_THREADS or every hardware thread).
#   bench/point_road.sh ZEP-RUN [WORK-DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/roadfigures.sh"
. "$here/road_input.sh"
# The same script as bench/everyday.py's point operation.
sed -e "s|@IN@|$work/in.png|" -e "s|@OUT@|$work/zep-gamma.png|" "$here/gamma.zep.in" > gamma.zep
cat > equalize.zep <<ZEP
new
set conditional False
open $work/in.png
command HistogramEqualization
save $work/zep-equalize.png
quit
ZEP

road zep-gamma.png "$zep_run" --home "$work/home" gamma.zep
t_zep=$figures
road im-gamma.png convert in.png -evaluate pow 2 -define png:compression-level=9 PNG24:im-gamma.png
t_im=$figures
road vips-gamma.png vips gamma in.png "vips-gamma.png[compression=9]" --exponent 0.5
t_vips=$figures
road zep-equalize.png "$zep_run" --home "$work/home" equalize.zep
e_zep=$figures
road im-equalize.png convert in.png -equalize -define png:compression-level=9 PNG24:im-equalize.png
e_im=$figures

threads=${ZEP_THREADS:-$(nproc)}
printf '%-40s %8.3f s\n' "zep-run (open, Gamma 2, save)" "$(wall "$t_zep")" \
  "convert -evaluate pow 2" "$(wall "$t_im")" "vips gamma --exponent 0.5" "$(wall "$t_vips")"
row_figures "$threads" zep-run "$t_zep" convert "$t_im" vips "$t_vips"
printf '%-40s %8.3f s\n' "zep-run (open, equalisation, save)" "$(wall "$e_zep")" \
  "convert -equalize" "$(wall "$e_im")"
row_figures "$threads" zep-run "$e_zep" convert "$e_im"
printf 'ratio zep-run / convert (gamma):    %6.2f\n' "$(echo "$(wall "$t_zep") / $(wall "$t_im")" | bc -l)"
printf 'ratio zep-run / vips (gamma):       %6.2f\n' "$(echo "$(wall "$t_zep") / $(wall "$t_vips")" | bc -l)"
printf 'ratio zep-run / convert (equalize): %6.2f\n' "$(echo "$(wall "$e_zep") / $(wall "$e_im")" | bc -l)"
