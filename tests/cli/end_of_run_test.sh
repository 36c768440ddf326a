#!/usr/bin/env bash
# How a run ends when the world gives way under it, with the real
# fotoferry-cli on real file systems:
#   - an archive, or a backup, on a tmpfs too small for the card: nothing is
#     copied, and one line says how much the run needs and how much is free;
#   - a card on a loop device, its reads throttled to a card's speed,
#     unmounted in the middle of the run: one statement of what arrived and
#     what did not, not a line per file, and the history notes only what
#     arrived;
#   - an exFAT card mounted with umask=000: the copies get the user's modes,
#     never the card's execute bits.
# Exit 77 (skipped) where the machine refuses: not root, a tool missing.
set -u
cli=$1
[ "$(id -u)" -eq 0 ] || { echo "skipped: not root"; exit 77; }
for tool in losetup mkfs.ext4 mkfs.exfat mount.exfat-fuse; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
work=$(mktemp -d /var/tmp/fotoferry-end-XXXXXX)
loop=
exloop=
throttle=/sys/fs/cgroup/blkio/blkio.throttle.read_bps_device
majmin=
cleanup() {
  [ -n "$majmin" ] && [ -w "$throttle" ] && echo "$majmin 0" >"$throttle" 2>/dev/null
  for m in "$work"/mnt/*; do umount -l "$m" 2>/dev/null; done
  [ -n "$loop" ] && losetup -d "$loop" 2>/dev/null
  [ -n "$exloop" ] && losetup -d "$exloop" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
export HOME=$work XDG_CONFIG_HOME=$work/config XDG_STATE_HOME=$work/state XDG_DATA_HOME=$work/data
fail() { echo "$1"; exit 1; }
args=(--pattern '*.JPG;*.CR2' --folder '' --file '{File.Filename}')
mkdir -p "$work/mnt/archive" "$work/mnt/card" "$work/mnt/exfat"

# A card of 3 shots, a raw and its JPEG each, 600 KB a file: 3.6 MB.
mkdir -p "$work/small/DCIM"
for i in 1 2 3; do
  head -c 600000 /dev/urandom >"$work/small/DCIM/IMG_000$i.CR2"
  head -c 600000 /dev/urandom >"$work/small/DCIM/IMG_000$i.JPG"
done
mount -t tmpfs -o size=2m tmpfs "$work/mnt/archive" || { echo "skipped: no tmpfs mount"; exit 77; }
"$cli" import "${args[@]}" --to "$work/mnt/archive/pictures" "$work/small" >"$work/out" 2>"$work/err"
[ $? -eq 1 ] || fail "an import into a full archive did not exit 1: $(cat "$work/out" "$work/err")"
grep -q "Nothing was copied: the import needs 3.6 MB, 2.1 MB free on $work/mnt/archive" "$work/err" ||
  fail "the space the run needs was not told: $(cat "$work/err")"
[ "$(grep -c . "$work/err")" -le 2 ] || fail "a full archive was told file by file: $(cat "$work/err")"
[ -z "$(find "$work/mnt/archive" -type f)" ] || fail "a run that could not fit copied files"
# The same for a backup too small, beside an archive with room: nothing is
# copied to either.
mkdir -p "$work/roomy"
"$cli" import "${args[@]}" --to "$work/roomy/pictures" --backup "$work/mnt/archive" \
  "$work/small" >"$work/out" 2>"$work/err"
[ $? -eq 1 ] || fail "an import with a full backup did not exit 1: $(cat "$work/out" "$work/err")"
grep -q "Nothing was copied: the import needs 3.6 MB, 2.1 MB free on $work/mnt/archive" "$work/err" ||
  fail "the space the backup needs was not told: $(cat "$work/err")"
[ -z "$(find "$work/roomy" "$work/mnt/archive" -type f)" ] || fail "a run whose backup could not fit copied files"
umount "$work/mnt/archive"

# A card of 40 pictures of 1 MB on ext4, read at 4 MB/s, pulled after a few.
truncate -s 64M "$work/card.img"
mkfs.ext4 -q "$work/card.img" || fail "mkfs.ext4 failed"
loop=$(losetup --find --show "$work/card.img") || { echo "skipped: no loop device"; exit 77; }
mount "$loop" "$work/mnt/card" || { echo "skipped: the loop device cannot be mounted"; exit 77; }
mkdir -p "$work/mnt/card/DCIM"
for i in $(seq -w 1 40); do head -c 1000000 /dev/urandom >"$work/mnt/card/DCIM/IMG_00$i.JPG"; done
sync
echo 3 >/proc/sys/vm/drop_caches
if [ -w "$throttle" ]; then
  majmin=$(lsblk -no MAJ:MIN "$loop" | tr -d ' ')
  echo "$majmin 4000000" >"$throttle"
fi
"$cli" import "${args[@]}" --to "$work/pulled" "$work/mnt/card" >"$work/out" 2>"$work/err" &
pid=$!
for _ in $(seq 1 200); do
  [ "$(find "$work/pulled" -type f 2>/dev/null | wc -l)" -ge 3 ] && break
  sleep 0.05
done
umount -l "$work/mnt/card"
wait "$pid"
status=$?
[ $status -eq 1 ] || fail "an import from a pulled card exited $status: $(cat "$work/out" "$work/err")"
grep -q "The card .* was removed during the import: .* copied and checked, .* not" "$work/err" ||
  fail "the pulled card was not told in one statement: $(cat "$work/err")"
[ "$(grep -c . "$work/err")" -le 3 ] || fail "a pulled card was told file by file: $(cat "$work/err")"
arrived=$(find "$work/pulled" -type f | wc -l)
[ "$arrived" -ge 3 ] && [ "$arrived" -lt 40 ] || fail "$arrived files arrived from the pulled card"
noted=$("$cli" history | awk -F '\t' '{ print $2 }')
[ "$noted" = "$arrived files" ] || fail "the history noted $noted, but $arrived files arrived"

# An exFAT card whose mount gives every file 0777.
truncate -s 16M "$work/exfat.img"
mkfs.exfat -q "$work/exfat.img" >/dev/null 2>&1 || mkfs.exfat "$work/exfat.img" >/dev/null ||
  fail "mkfs.exfat failed"
exloop=$(losetup --find --show "$work/exfat.img") || { echo "skipped: no loop device"; exit 77; }
mount.exfat-fuse -o umask=000 "$exloop" "$work/mnt/exfat" >/dev/null 2>&1 ||
  { echo "skipped: exFAT through FUSE cannot be mounted"; exit 77; }
mkdir -p "$work/mnt/exfat/DCIM"
echo "picture" >"$work/mnt/exfat/DCIM/IMG_0001.JPG"
(umask 077 && "$cli" import "${args[@]}" --to "$work/modes" "$work/mnt/exfat") >"$work/out" 2>&1 ||
  fail "the import from exFAT failed: $(cat "$work/out")"
mode=$(stat -c %a "$work/modes/IMG_0001.JPG")
[ "$mode" = 600 ] || fail "a copy from a umask=000 card has mode $mode under umask 077"
echo "a full archive, a pulled card and a card's modes end the run as they should"
