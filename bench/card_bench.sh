#!/usr/bin/env bash
# A card that reads like a real one: an ext4 image on a loop device whose
# reads the block layer throttles to 90 MB/s (cgroup v1 blkio), holding
# 1 GB of 20 MB raws and 5 MB JPEGs. Against reading every file of the card
# once with `cat`, in the same run, cold (caches dropped before each run):
#   import   fotoferry-cli import (copy), every copy read back and durable
#   twice    fotoferry-cli import --verify-twice (copy): the card read a
#            second time, its cache dropped, and compared with each copy
#   move     fotoferry-cli import --move into another volume: the card read
#            a second time before each source goes
#   backup   fotoferry-cli import --backup: the archive on the machine's disk
#            and a backup on a second ext4 volume, both from one read of the
#            card; the card's block device tells how much of it was read
# Goals: import and backup <= 1.05x cat (the backup reading the card's data
# once: <= 1.05x its size), twice and move <= 2.1x cat. Medians.
# Needs root (loop device, mount, blkio); exits 77 where that is refused.
#
#   bash bench/card_bench.sh [RUNS]   (default 3 runs each)
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.sh
runs=${1:-3}
[ "$(id -u)" -eq 0 ] || { echo "card bench: needs root"; exit 77; }
[ -w "$throttle" ] || { echo "card bench: no cgroup v1 blkio throttle here"; exit 77; }
build_cli

card_workspace card
export XDG_STATE_HOME=$work/state XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data

truncate -s 1400M "$work/card.img"
mkfs.ext4 -q -F "$work/card.img"
loop=$(losetup --find --show "$work/card.img") || { echo "card bench: no loop device"; exit 77; }
mount "$loop" "$card" || { echo "card bench: cannot mount the image"; exit 77; }
majmin=$(lsblk -ndo MAJ:MIN "$loop" | tr -d ' ')
# The backup's own volume, unthrottled, written through to the disk as a
# disk of its own would be (no second page cache below it).
truncate -s 1400M "$work/backup.img"
mkfs.ext4 -q -F "$work/backup.img"
backup=$work/backup backuploop=$(losetup --direct-io=on --find --show "$work/backup.img")
mkdir -p "$backup" && mount "$backuploop" "$backup"
trap 'umount "$backup" 2>/dev/null; losetup -d "$backuploop" 2>/dev/null; card_cleanup' EXIT

# 40 raws of 20 MB and 40 JPEGs of 5 MB, in shots, as a camera writes them.
fill() {
  mkdir -p "$card/DCIM/100CANON"
  for i in $(seq -w 1 40); do
    head -c $((20 << 20)) /dev/urandom >"$card/DCIM/100CANON/IMG_00$i.CR2"
    head -c $((5 << 20)) /dev/urandom >"$card/DCIM/100CANON/IMG_00$i.JPG"
  done
  sync
}
fill
if ! echo "$majmin 94371840" > "$throttle" 2>/dev/null; then
  echo "card bench: the block layer refused the throttle"; exit 77
fi
echo "card: $loop ($majmin) at $card, reads throttled to 90 MB/s"

cold() { sync; echo 3 > /proc/sys/vm/drop_caches; }
ms() { local t0 t1; t0=$(date +%s%N); "$@" >/dev/null; t1=$(date +%s%N); echo $(( (t1 - t0) / 1000000 )); }
timed() { cold; ms "$@"; }
readall() { find "$card" -type f -exec cat {} + >/dev/null; }
# Bytes read from the card's block device so far.
card_read() { awk '{ printf "%.0f\n", $3 * 512 }' "/sys/block/$(basename "$loop")/stat"; }
import() {  # mode target
  "$cli" import ${1:+--$1} ${backup_to:+--backup "$backup_to"} --pattern '*.CR2;*.JPG' --folder '{File.CreationYear}' \
    --file '{File.Filename}' --to "$2" "$card"
}

cat_t=() imp_t=() twice_t=() move_t=() backup_t=() backup_read=()
size=$(du -sb "$card/DCIM" | cut -f1)
for ((r = 0; r < runs; r++)); do
  cat_t+=("$(timed readall)")
  imp_t+=("$(timed import "" "$work/copy")"); rm -rf "$work/copy" "$work/data"
  twice_t+=("$(timed import verify-twice "$work/copy")"); rm -rf "$work/copy" "$work/data"
  move_t+=("$(timed import move "$work/move")"); rm -rf "$work/move" "$work/data"
  fill  # the move emptied the card; writes are not throttled
  mkdir -p "$backup/b"; cold; before=$(card_read)
  backup_t+=("$(backup_to=$backup/b ms import "" "$work/copy")")
  backup_read+=("$(( $(card_read) - before ))"); rm -rf "$work/copy" "$work/data" "$backup/b"
done
c=$(printf '%s\n' "${cat_t[@]}" | median)
i=$(printf '%s\n' "${imp_t[@]}" | median)
t=$(printf '%s\n' "${twice_t[@]}" | median)
m=$(printf '%s\n' "${move_t[@]}" | median)
b=$(printf '%s\n' "${backup_t[@]}" | median)
br=$(printf '%s\n' "${backup_read[@]}" | median)
echo "cat:    ${cat_t[*]} ms, median $c ms"
echo "import: ${imp_t[*]} ms, median $i ms"
echo "twice:  ${twice_t[*]} ms, median $t ms"
echo "move:   ${move_t[*]} ms, median $m ms"
echo "backup: ${backup_t[*]} ms, median $b ms; the card read ${backup_read[*]} bytes of $size"
awk -v i="$i" -v t="$t" -v m="$m" -v c="$c" -v b="$b" -v br="$br" -v size="$size" \
  'BEGIN { printf "ratio import/cat: %.2f (goal <= 1.05)   twice/cat: %.2f   move/cat: %.2f (goal <= 2.1)\n", i / c, t / c, m / c
           printf "ratio backup/cat: %.2f (goal <= 1.05)   card read for the backup: %.3fx its data (goal <= 1.05)\n", b / c, br / size }'
