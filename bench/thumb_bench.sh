#!/usr/bin/env bash
# The card's preview on a card that reads like a real one: an ext4 image on
# a loop device whose reads the block layer throttles to 90 MB/s (cgroup v1
# blkio) and the kernel reads ahead 128 KiB of, as of a USB card reader,
# holding 1,000 shots of a JPEG (Exif thumbnail) and a TIFF-based
# raw (JPEG preview in a SubIFD), a few MB each. The preview runs offscreen
# (bench/thumb_driver: the real planner and thumbnailer, a 900x600 window)
# from the moment the card is chosen, cold (caches dropped before each run):
#   screen   the plan shown and every row in sight with its thumbnail
#   all      every file's thumbnail and date taken known and shown
#   stall    the longest pause of the event loop meanwhile
#   memory   the driver's peak resident memory
# Against the first 256 KiB of every file read with `head -c`, cold, in the
# same run. Goals: screen <= 1 s, all <= head, stall <= 50 ms, memory
# < 300 MB. Medians. Needs root (loop device, mount, blkio), ImageMagick
# and exiftool; exits 77 where one is missing or refused.
#
#   bash bench/thumb_bench.sh [RUNS] [PAIRS]   (default 5 runs, 1000 pairs)
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.sh
runs=${1:-5} pairs=${2:-1000}
[ "$(id -u)" -eq 0 ] || { echo "thumb bench: needs root"; exit 77; }
[ -w "$throttle" ] || { echo "thumb bench: no cgroup v1 blkio throttle here"; exit 77; }
command -v convert >/dev/null && command -v exiftool >/dev/null && command -v python3 >/dev/null ||
  { echo "thumb bench: needs ImageMagick, exiftool and python3"; exit 77; }
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DFOTOFERRY_TESTS=OFF \
  -DFOTOFERRY_BENCH=ON >/dev/null
cmake --build build-bench -j2 --target thumb_driver >/dev/null
driver=$PWD/build-bench/bench/thumb_driver

card_workspace thumb
export XDG_STATE_HOME=$work/state XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache

# The models: two pictures of 2600x1734, each a JPEG with a 160x120 Exif
# thumbnail, a 1620x1080 preview and a 160x120 RGB thumbnail for the raw.
models=$work/models
mkdir -p "$models"
for n in 0 1; do
  colours=(navy-orange darkgreen-khaki)
  convert -size 2600x1734 "gradient:${colours[$n]}" -attenuate 0.6 +noise Gaussian \
    -quality 90 "$models/big-$n.jpg"
  convert "$models/big-$n.jpg" -resize 160x120 -quality 90 "$models/exif-$n.jpg"
  convert "$models/big-$n.jpg" -resize 1620x1080 -quality 85 "$models/preview-$n.jpg"
  convert "$models/big-$n.jpg" -resize '160x120!' -depth 8 "rgb:$models/thumb-$n.rgb"
  cp "$models/big-$n.jpg" "$models/jpeg-$n.jpg"
  exiftool -q -overwrite_original "-ThumbnailImage<=$models/exif-$n.jpg" \
    -DateTimeOriginal="2019:06:01 12:00:00" -Make=NIKON -Model="NIKON D750" "$models/jpeg-$n.jpg"
done

truncate -s $((pairs * 8 + 600))M "$work/card.img"
mkfs.ext4 -q -F "$work/card.img"
loop=$(losetup --find --show "$work/card.img") || { echo "thumb bench: no loop device"; exit 77; }
mount "$loop" "$card" || { echo "thumb bench: cannot mount the image"; exit 77; }
majmin=$(lsblk -ndo MAJ:MIN "$loop" | tr -d ' ')
# The kernel reads ahead as much as on a USB card reader.
echo 128 > "/sys/block/${loop#/dev/}/queue/read_ahead_kb"
python3 bench/make_card.py "$models" "$card" "$pairs"
sync
du -sh "$card" | sed 's/^/card: /'
if ! echo "$majmin 94371840" > "$throttle" 2>/dev/null; then
  echo "thumb bench: the block layer refused the throttle"; exit 77
fi
echo "card: $loop ($majmin) at $card, $((pairs * 2)) files, reads throttled to 90 MB/s," \
  "read-ahead 128 KiB"

cold() { sync; echo 3 > /proc/sys/vm/drop_caches; }
heads() { find "$card" -type f -exec head -q -c 262144 {} + >/dev/null; }
# The MB read from the card so far, as the block layer counts them (the
# kernel's read-ahead included).
card_mb() {
  awk -v d="$majmin" '$1 == d && $2 == "Read" { print int($3 / 1048576) }' \
    /sys/fs/cgroup/blkio/blkio.throttle.io_service_bytes
}
head_t=() plan_t=() screen_t=() all_t=() stall_t=() mem_t=() head_mb=() preview_mb=()
for ((r = 0; r < runs; r++)); do
  cold
  before=$(card_mb)
  head_t+=("$(ms heads)")
  head_mb+=($(($(card_mb) - before)))
  cold
  before=$(card_mb)
  out=$("$driver" "$card" '*.JPG;*.NEF' 2>/dev/null)
  preview_mb+=($(($(card_mb) - before)))
  echo "run $((r + 1)): head ${head_t[-1]} ms (${head_mb[-1]} MB read);" $(tr '\n' ' ' <<<"$out") \
    "(${preview_mb[-1]} MB read)"
  value() { awk -v k="$1" '$1 == k { print $2 }' <<<"$out"; }
  [ "$(value files)" -eq $((pairs * 2)) ] && [ "$(value thumbnails)" -eq $((pairs * 2)) ] &&
    [ "$(value dates)" -eq $((pairs * 2)) ] || { echo "thumb bench: the driver fell short:"; echo "$out"; exit 1; }
  plan_t+=("$(value plan_ms)") screen_t+=("$(value screen_ms)") all_t+=("$(value all_ms)")
  stall_t+=("$(value stall_ms)") mem_t+=("$(value peak_mb)")
done
med() { printf '%s\n' "$@" | median; }
h=$(med "${head_t[@]}") p=$(med "${plan_t[@]}") s=$(med "${screen_t[@]}") a=$(med "${all_t[@]}")
st=$(med "${stall_t[@]}") m=$(med "${mem_t[@]}")
echo "head -c 256K: ${head_t[*]} ms, median $h ms; MB read from the card: ${head_mb[*]}"
echo "preview:      MB read from the card: ${preview_mb[*]}"
echo "plan shown:   ${plan_t[*]} ms, median $p ms"
echo "first screen: ${screen_t[*]} ms, median $s ms (goal <= 1000)"
echo "all shown:    ${all_t[*]} ms, median $a ms (goal <= head, $h)"
echo "longest stall: ${stall_t[*]} ms, median $st ms (goal <= 50)"
echo "peak memory:  ${mem_t[*]} MB, median $m MB (goal < 300)"
