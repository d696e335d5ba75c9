#!/usr/bin/env bash
# Side-by-side frame times: our renderer (`zek render --frames N`) against Mesa's
# llvmpipe (the reference renderer of shared/tools/refrender) on the same models,
# picture sizes, thread counts, camera, lights and textures. Prints a markdown table
# of the median milliseconds per frame and their ratio.
#
#   bench/render-vs-llvmpipe.sh [REPEATS]     (default 3: each figure is the lowest
#                                              median of REPEATS runs; the runs of
#                                              both sides alternate, so that a busy
#                                              spell of the machine falls on both)
#
# Environment:
#   SHARED=dir        the shared folder (default: ../shared beside the checkout)
#   MODELS="teapot spot viking_room bunny dragon"   SIZES="640x480 1280x720"
#   THREADS="1 2"     our --threads and llvmpipe's LP_NUM_THREADS
#   FRAMES=50         frames timed per run
#   FLAGS=3           our rendering flags (bit 0 edge antialiasing, bit 1 texture
#                     smoothing); with bit 1 textures are sampled bilinearly on both
#                     sides, without it by the nearest texel
#   OUTDIR=dir        keep both pictures of every row there, to check they look alike
#
# The same picture on both sides: the models are the DirectX text files, converted
# with `zek convert`, and the OBJ files with the same vertices; both programs centre
# nothing further, put the eye at 1.5 r / tan 30 degrees from a model of radius r
# (ours: the model radius, at least 100; the files are made with radius 100), use the
# screen distance min(w, h) / 2 / tan 30 degrees, an ambient light 0x404040 and a
# white directional light of intensity 0.9 travelling along (1, 1, 1), lit per vertex.
# A frame is the clear of the colour and depth buffers and the drawing of the whole
# model; loading and reading back pixels are not timed on either side.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

repeats=${1:-3}
shared=${SHARED:-"$here/../shared"}
models_dir="$shared/data/models"
refrender="$shared/tools/refrender"
MODELS=${MODELS:-"teapot spot viking_room bunny dragon"}
SIZES=${SIZES:-"640x480 1280x720"}
THREADS=${THREADS:-"1 2"}
FRAMES=${FRAMES:-50}
FLAGS=${FLAGS:-3}

if [ ! -d "$models_dir" ] || [ ! -x "$refrender/build.sh" ]; then
  echo "render-vs-llvmpipe: no models or reference renderer under $shared (set SHARED)" >&2
  exit 2
fi

# The reference renderer's packages (it is a comparison tool, not part of the build).
packages=(gcc pkg-config libegl-dev libgl-dev libpng-dev libegl-mesa0 libgl1-mesa-dri)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -q >&2
  $sudo apt-get install -y -q --no-install-recommends "${missing[@]}" >&2
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/render-vs-llvmpipe.XXXXXX")
trap 'rm -rf "$work"' EXIT
"$refrender/build.sh" "$work/ref" >&2
reference="$work/ref/llvmpipe_bench"

if [ ! -f build/release/build.ninja ]; then
  cmake --preset release >/dev/null
fi
cmake --build --preset release --target zek_tool >&2
zek="$here/build/release/tools/zek"

# The lower of two figures (the second when the first is empty).
lower() {
  if [ -z "$1" ] || awk "BEGIN{exit !($2 < $1)}"; then echo "$2"; else echo "$1"; fi
}
ours() { # model.mdf size threads out.png
  "$zek" render "$1" -o "$4" --size "$2" --threads "$3" --flags "$FLAGS" --frames "$FRAMES" |
    awk '/^ms\/frame:/ {print $3}'
}
theirs() { # model.obj size threads out.png texture-options...
  local obj=$1 size=$2 threads=$3 out=$4
  shift 4
  LP_NUM_THREADS=$threads "$reference" "$obj" --size "$size" --frames "$FRAMES" \
    --min-time 1000 --out "$out" --csv "$@" | tail -n 1 | cut -d, -f8
}

echo "| model | triangles | texture | size | threads | zek ms | llvmpipe ms | zek / llvmpipe |"
echo "|---|---:|---|---|---:|---:|---:|---:|"
for m in $MODELS; do
  "$zek" convert "$models_dir/$m.x" "$work/$m.mdf" >&2
  texture=none
  texopt=(--no-tex)
  if [ -f "$models_dir/$m.mtl" ]; then
    if [ $((FLAGS & 2)) -ne 0 ]; then texture=bilinear; else texture=nearest; fi
    texopt=(--filter "$texture")
  fi
  triangles=$(awk '/^f / {n += NF - 3} END {print n + 0}' "$models_dir/$m.obj")
  for s in $SIZES; do
    for t in $THREADS; do
      a="$work/${m}_${s}_zek.png"
      b="$work/${m}_${s}_llvmpipe.png"
      z=""
      l=""
      for _ in $(seq "$repeats"); do
        z=$(lower "$z" "$(ours "$work/$m.mdf" "$s" "$t" "$a")")
        l=$(lower "$l" "$(theirs "$models_dir/$m.obj" "$s" "$t" "$b" "${texopt[@]}")")
      done
      if [ -n "${OUTDIR:-}" ]; then
        mkdir -p "$OUTDIR"
        cp "$a" "$b" "$OUTDIR/"
      fi
      awk -v m="$m" -v n="$triangles" -v x="$texture" -v s="$s" -v t="$t" -v z="$z" -v l="$l" \
        'BEGIN {printf "| %s | %d | %s | %s | %s | %.2f | %.2f | %.2f |\n", m, n, x, s, t, z, l, z / l}'
    done
  done
done
