#!/usr/bin/env bash
# Plans an import of 10,000 pictures (half JPEG, half TIFF-based raw files,
# each with Exif and its own date taken) with date-taken names, against
# `exiftool -fast2 -DateTimeOriginal -r` over the same files, in the same
# run. Cold: the page cache is dropped before every run (as root; warm runs
# otherwise); then the same warm. Prints the median of each and their
# ratios (goal: exiftool at least 50x the plan's time), and for reference
# the same plan named by the files' creation times (nothing read of them).
#
#   bash bench/taken_bench.sh [RUNS]        (default 5 runs each)
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.sh
runs=${1:-5}
command -v exiftool >/dev/null || { echo "exiftool (libimage-exiftool-perl) is not installed"; exit 77; }
command -v convert >/dev/null || { echo "ImageMagick is not installed"; exit 77; }
build_cli

bench_workspace
src=$work/card

# Two models: a 640x480 JPEG and a 16-bit TIFF (the layout of CR2, NEF, DNG,
# ...), each with make, model, DateTimeOriginal and sub-seconds.
convert -size 640x480 plasma:fractal -quality 90 "$work/model.jpg"
convert -size 400x300 plasma:fractal -depth 16 "$work/model.tif"
exiftool -q -overwrite_original -Make=Canon '-Model=Canon EOS 5D Mark IV' \
  '-DateTimeOriginal=2021:03:14 10:22:33' -SubSecTimeOriginal=45 "$work/model.jpg" "$work/model.tif"
echo "Making 10,000 pictures below $src ..."
# Copies of the models, each with its own date taken written over the
# model's, one shot every 7 seconds.
perl -e '
  my ($src, $jpg, $tif) = @ARGV;
  my @models = map { local $/; open(my $f, "<", $_) or die; binmode $f; scalar <$f> } ($jpg, $tif);
  my $t = 1615717353;
  for my $d (1 .. 10) {
    my $dir = sprintf("%s/DCIM/%03dCANON", $src, 99 + $d);
    system("mkdir", "-p", $dir) == 0 or die;
    for my $i (1 .. 1000) {
      my $raw = $i % 2;
      my $bytes = $models[$raw];
      my @g = gmtime($t += 7);
      my $date = sprintf("%04d:%02d:%02d %02d:%02d:%02d", $g[5] + 1900, $g[4] + 1, @g[3, 2, 1, 0]);
      $bytes =~ s/2021:03:14 10:22:33/$date/g;
      my $f = sprintf("%s/IMG_%05d.%s", $dir, $d * 10000 + $i, $raw ? "CR2" : "JPG");
      open(my $fh, ">", $f) or die "$f: $!"; binmode $fh; print $fh $bytes; close($fh);
    }
  }' "$src" "$work/model.jpg" "$work/model.tif"
du -sh "$src"

plan() {
  "$cli" plan --to "$work/archive" --pattern '*.JPG;*.CR2' \
    --folder '{Picture.TakenYear}\;{Picture.TakenMonth}' \
    --file '{Picture.TakenYear}{Picture.TakenMonth}{Picture.TakenDay}-{Picture.TakenHour}{Picture.TakenMinute}{Picture.TakenSecond}_{Picture.Camera}{Incremental.Counter}' \
    "$src"
}
plain() {
  "$cli" plan --to "$work/archive" --pattern '*.JPG;*.CR2' \
    --folder '{File.CreationYear}\;{File.CreationMonth}' \
    --file '{File.CreationYear}{File.CreationMonth}{File.CreationDay}-{File.CreationHour}{File.CreationMinute}{File.CreationSecond}{Incremental.Counter}' \
    "$src"
}
plan >"$work/plan.txt"
[ "$(wc -l <"$work/plan.txt")" -eq 10000 ] || { echo "plan listed $(wc -l <"$work/plan.txt") files"; exit 1; }
grep -q '/2021/03/20210314-' "$work/plan.txt" || { echo "plan did not name by the date taken"; exit 1; }
exiftool -fast2 -DateTimeOriginal -r "$src" | grep -c 'Date/Time Original' | grep -qx 10000 \
  || { echo "exiftool did not read 10,000 dates"; exit 1; }

measure() {  # label cache-action
  local exif_times=() plan_times=() plain_times=() e p
  for ((r = 0; r < runs; r++)); do
    $2; exif_times+=("$(ms exiftool -fast2 -DateTimeOriginal -r "$src")")
    rm -rf "$XDG_STATE_HOME"
    $2; plan_times+=("$(ms plan)")
    rm -rf "$XDG_STATE_HOME"
    $2; plain_times+=("$(ms plain)")
  done
  e=$(printf '%s\n' "${exif_times[@]}" | median)
  p=$(printf '%s\n' "${plan_times[@]}" | median)
  echo "$1 exiftool -fast2: ${exif_times[*]} ms, median $e ms"
  echo "$1 plan:            ${plan_times[*]} ms, median $p ms"
  echo "$1 plan by creation times (for reference): ${plain_times[*]} ms, median $(printf '%s\n' "${plain_times[@]}" | median) ms"
  awk -v p="$p" -v e="$e" -v l="$1" 'BEGIN { printf "%s exiftool/plan: %.1fx (goal >= 50x)\n", l, e / p }'
}
measure cold cold
measure warm :
