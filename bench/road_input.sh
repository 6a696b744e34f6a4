# Sourced by the road benchmarks with their arguments (ZEP-RUN [WORK-DIR]): sets zep_run
# and work (absolute, so that the paths written into a script still hold after the cd),
# moves into the work folder and makes the 6000 x 4000 input picture once.
zep_run=$(realpath "$1")
work=${2:-$(mktemp -d)}
mkdir -p "$work/home"
work=$(realpath "$work")
road_maker=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/road_input.py
cd "$work"

if [ ! -f in.png ]; then
  # The photo enlarged, with fine noise so that the encoder has work too; the same maker
  # as bench/everyday.py's pictures.
  /usr/bin/python3 "$road_maker" in.png 6000 4000
fi
