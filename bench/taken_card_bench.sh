#!/usr/bin/env bash
# A card that reads like a real one: an ext4 image on a loop device whose
# reads the block I/O controller throttles to 90 MB/s, holding FILES
# pictures (JPEGs and TIFF-based raws with Exif) of 5-20 MB. Compares, cold
# (the page cache dropped before every run), the plan with date-taken names
# against reading the first 64 KiB of every file with `head -c 65536`.
# Goal: the plan at most 1.5x head's time. The first MiB of every file is
# written; the rest of its size is left sparse (a hole reads without the
# device), so the image stays small.
#
#   bash bench/taken_card_bench.sh [RUNS] [FILES]   (default 5 runs, 2,000 files)
# Needs root, a loop device and cgroup v1's blkio throttling; exits 77 where
# the machine refuses any of them.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.sh
runs=${1:-5}
files=${2:-2000}
skip() { echo "skipped: $*"; exit 77; }
[ "$(id -u)" -eq 0 ] || skip "not root"
[ -w "$throttle" ] || skip "no cgroup v1 blkio throttling ($throttle)"
command -v exiftool >/dev/null && command -v convert >/dev/null || skip "exiftool or ImageMagick missing"
build_cli

card_workspace bench
export XDG_STATE_HOME=$work/state XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data

convert -size 640x480 plasma:fractal -quality 90 "$work/model.jpg"
convert -size 400x300 plasma:fractal -depth 16 "$work/model.tif"
exiftool -q -overwrite_original -Make=Canon '-Model=Canon EOS 5D Mark IV' \
  '-DateTimeOriginal=2021:03:14 10:22:33' -SubSecTimeOriginal=45 "$work/model.jpg" "$work/model.tif"

truncate -s $(( files * 1100 + 512 ))K "$work/card.img"
mkfs.ext4 -q -F "$work/card.img"
loop=$(losetup --find --show "$work/card.img" 2>/dev/null) || skip "no loop device"
mount "$loop" "$card" 2>/dev/null || skip "cannot mount $loop"
echo "Making $files pictures of 5-20 MB on $loop ..."
perl -e '
  my ($src, $n, $jpg, $tif) = @ARGV;
  my @models = map { local $/; open(my $f, "<", $_) or die; binmode $f; scalar <$f> } ($jpg, $tif);
  my $noise = join("", map { chr(($_ * 7919) % 251) } 0 .. 1048575);
  my $t = 1615717353;
  srand(17);
  for my $i (1 .. $n) {
    my $dir = sprintf("%s/DCIM/%03dCANON", $src, 100 + int(($i - 1) / 500));
    system("mkdir", "-p", $dir) == 0 or die;
    my $raw = $i % 2;
    my $bytes = $models[$raw];
    my @g = gmtime($t += 7);
    my $date = sprintf("%04d:%02d:%02d %02d:%02d:%02d", $g[5] + 1900, $g[4] + 1, @g[3, 2, 1, 0]);
    $bytes =~ s/2021:03:14 10:22:33/$date/g;
    $bytes .= substr($noise, 0, 1048576 - length($bytes)) if length($bytes) < 1048576;
    my $f = sprintf("%s/IMG_%05d.%s", $dir, $i, $raw ? "CR2" : "JPG");
    open(my $fh, ">", $f) or die "$f: $!"; binmode $fh; print $fh $bytes; close($fh);
    truncate($f, (5 + int(rand(16))) * 1048576) or die;
  }' "$card" "$files" "$work/model.jpg" "$work/model.tif"
sync
majmin=$(cat "/sys/block/$(basename "$loop")/dev")
echo "$majmin 90000000" >"$throttle" 2>/dev/null || { majmin=; skip "the throttle was refused"; }

cold() { sync; echo 3 > /proc/sys/vm/drop_caches; }
now() { date +%s%N; }
heads() { find "$card" -type f -print0 | xargs -0 head -q -c 65536 >/dev/null; }
plan() {
  "$cli" plan --to "$work/archive" --pattern '*.JPG;*.CR2' \
    --folder '{Picture.TakenYear}\;{Picture.TakenMonth}' \
    --file '{Picture.TakenYear}{Picture.TakenMonth}{Picture.TakenDay}-{Picture.TakenHour}{Picture.TakenMinute}{Picture.TakenSecond}{Incremental.Counter}' \
    "$card"
}
plan >"$work/plan.txt"
[ "$(wc -l <"$work/plan.txt")" -eq "$files" ] || { echo "plan listed $(wc -l <"$work/plan.txt") files"; exit 1; }

head_times=(); plan_times=()
for ((r = 0; r < runs; r++)); do
  cold; t0=$(now); heads; t1=$(now)
  head_times+=($(( (t1 - t0) / 1000000 )))
  rm -rf "$XDG_STATE_HOME"
  cold; t0=$(now); plan >/dev/null; t1=$(now)
  plan_times+=($(( (t1 - t0) / 1000000 )))
done
h=$(printf '%s\n' "${head_times[@]}" | median)
p=$(printf '%s\n' "${plan_times[@]}" | median)
echo "head -c 65536: ${head_times[*]} ms, median $h ms"
echo "plan:          ${plan_times[*]} ms, median $p ms"
awk -v p="$p" -v h="$h" 'BEGIN { printf "plan/head: %.2f (goal <= 1.5)\n", p / h }'
