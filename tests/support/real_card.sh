#!/usr/bin/env bash
# Runs a command with a camera card mounted the way a desktop mounts one: an
# exFAT (or FAT) image labelled EOS_DIGITAL on a loop device, marked by a udev
# rule as a disk that is not the system's, and mounted below /media by UDisks2,
# which listens on a system bus of its own. The command finds the card's mount
# point in FOTOFERRY_TEST_CARD, its block device in FOTOFERRY_TEST_CARD_DEVICE
# and the bus in DBUS_SYSTEM_BUS_ADDRESS; the command's exit code is the
# script's.
#
# Everything runs in a mount and process namespace of its own: the machine's
# mounts, its system bus and its disk service (if any) are never touched, and
# no daemon started here outlives the script. Afterwards the card is unmounted,
# the loop device detached, the daemons ended and the rule and temporary files
# removed, also when the command fails or the script is killed.
#
# Exit 77 (skipped), with one line saying why, where the machine refuses what
# the card needs: not root, a tool missing, no loop device, udevd or udisksd
# not starting, the mount refused.
#
# Usage: real_card.sh COMMAND [ARG...]
# FOTOFERRY_TEST_CARD_FS picks the card's file system: exfat (default) or vfat.
set -u

fs=${FOTOFERRY_TEST_CARD_FS:-exfat}
label=EOS_DIGITAL
udevd_bin=/lib/systemd/systemd-udevd
udisksd_bin=/usr/libexec/udisks2/udisksd

skip() {
  echo "skipped: $*"
  exit 77
}

[ $# -gt 0 ] || { echo "usage: $0 COMMAND [ARG...]" >&2; exit 2; }
case $fs in
  exfat) mkfs=(mkfs.exfat -L "$label") ;;
  vfat) mkfs=(mkfs.vfat -n "$label") ;;
  *) echo "FOTOFERRY_TEST_CARD_FS must be exfat or vfat, not '$fs'" >&2; exit 2 ;;
esac
[ "$(id -u)" -eq 0 ] || skip "not root: a loop device, udevd and udisksd need root"
for tool in dbus-daemon udevadm udisksctl losetup findmnt unshare flock "${mkfs[0]}"; do
  command -v "$tool" >/dev/null || skip "$tool is not installed"
done
[ -x "$udevd_bin" ] || skip "$udevd_bin is not installed"
[ -x "$udisksd_bin" ] || skip "$udisksd_bin is not installed"

if [ -z "${FOTOFERRY_CARD_NAMESPACE:-}" ]; then
  # One card at a time on a machine: the runs share udevd and the loop devices.
  lock_dir=/run/lock
  [ -d "$lock_dir" ] || lock_dir=/tmp
  exec 9>"$lock_dir/fotoferry-real-card.lock" || skip "no lock file in $lock_dir"
  flock -w 120 9 || skip "another card test held the lock for 2 minutes"
  unshare --mount --propagation private --pid --fork --mount-proc true 2>/dev/null ||
    skip "no mount namespace of its own (unshare --mount is refused)"
  # Whatever kills unshare sends the script TERM, so the teardown still runs;
  # the process namespace ends every process left in it.
  FOTOFERRY_CARD_NAMESPACE=1 exec unshare --mount --propagation private --pid \
    --kill-child=TERM --mount-proc "$BASH" "$(readlink -f "$0")" "$@"
fi

# From here on in the namespaces, holding the lock. First what a run that was
# killed left behind: its rule, its loop device, its image.
rm -f /run/udev/rules.d/99-fotoferry-card-*.rules
while read -r name file; do
  case $file in /tmp/fotoferry-card.*) losetup -d "$name" ;; esac
done < <(losetup -n -l -O NAME,BACK-FILE 2>/dev/null)
rm -rf /tmp/fotoferry-card.*

work=$(mktemp -d /tmp/fotoferry-card.XXXXXX) || skip "no temporary folder"
command_pid=
bus_pid=
udevd_pid=
udisksd_pid=
loop=
rule=
udev_dir_made=false
made_dirs=()
private_mounts=()

# Ends a process started here: politely, then after 5 seconds for good.
stop() {
  [ -n "$1" ] || return 0
  kill "$1" 2>/dev/null
  local state
  for _ in $(seq 50); do
    state=$(cut -d' ' -f3 "/proc/$1/stat" 2>/dev/null) || break
    [ "$state" = Z ] && break
    sleep 0.1
  done
  kill -9 "$1" 2>/dev/null
  wait "$1" 2>/dev/null
}

# Mount points of the card, one a line (findmnt's escapes decoded).
card_mounts() {
  local target
  findmnt -rn -S "$loop" -o TARGET 2>/dev/null | while read -r target; do printf '%b\n' "$target"; done
}

show_logs() {
  local log
  for log in "$work"/*.log; do
    [ -s "$log" ] || continue
    echo "--- last lines of ${log##*/}"
    tail -n 25 "$log"
  done
}

teardown() {
  local code=$?
  set +e
  trap - EXIT INT TERM HUP
  stop "$command_pid"
  if [ -n "$loop" ]; then
    [ -n "$udisksd_pid" ] && udisksctl unmount -b "$loop" --no-user-interaction >/dev/null 2>&1
    local target
    while read -r target; do
      [ -n "$target" ] && umount "$target"
    done < <(card_mounts)
  fi
  # The rule goes first, so that udev forgets it for the loop device too.
  if [ -n "$rule" ]; then
    rm -f "$rule"
    udevadm control --reload 2>/dev/null
  fi
  if [ -n "$loop" ]; then
    losetup -d "$loop"
    udevadm settle --timeout=10 2>/dev/null
  fi
  stop "$udisksd_pid"
  stop "$udevd_pid"
  stop "$bus_pid"
  $udev_dir_made && rm -rf /run/udev
  local i
  for ((i = ${#private_mounts[@]} - 1; i >= 0; i--)); do umount "${private_mounts[i]}"; done
  for ((i = ${#made_dirs[@]} - 1; i >= 0; i--)); do rmdir "${made_dirs[i]}" 2>/dev/null; done
  [ "$code" -ne 0 ] && [ "$code" -ne 77 ] && show_logs
  rm -rf "$work"
  exit "$code"
}
trap teardown EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

# wait_for SECONDS COMMAND...: true as soon as COMMAND succeeds.
wait_for() {
  local tries=$(($1 * 10))
  shift
  until "$@" >/dev/null 2>&1; do
    tries=$((tries - 1))
    [ "$tries" -gt 0 ] || return 1
    sleep 0.1
  done
}

# A tmpfs over dir, in this namespace only: the disk service's state and the
# mount points it makes stay apart from the machine's.
private_dir() {
  if [ ! -d "$1" ]; then
    mkdir "$1" || return 1
    made_dirs+=("$1")
  fi
  mount -t tmpfs -o mode=0755 fotoferry-card "$1" || return 1
  private_mounts+=("$1")
}
for dir in /media /run/udisks2 /var/lib/udisks2; do
  private_dir "$dir" || skip "cannot mount a private $dir"
done

# The private system bus.
socket=$work/system_bus_socket
cat >"$work/bus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=$socket</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
  </policy>
</busconfig>
EOF
dbus-daemon --config-file="$work/bus.conf" --nofork --nopidfile >"$work/dbus.log" 2>&1 &
bus_pid=$!
wait_for 10 test -S "$socket" || skip "the private system bus did not start: $(tail -n 1 "$work/dbus.log")"
export DBUS_SYSTEM_BUS_ADDRESS=unix:path=$socket

# udevd: the machine's own where one runs, otherwise one started here.
if ! udevadm control --ping --timeout=5 >/dev/null 2>&1; then
  [ -d /run/udev ] || udev_dir_made=true
  "$udevd_bin" --debug >"$work/udevd.log" 2>&1 &
  udevd_pid=$!
  wait_for 10 udevadm control --ping --timeout=1 ||
    skip "udevd did not start: $(grep -v '^Reading rules' "$work/udevd.log" | tail -n 1)"
fi

# The card: not one of the system's disks, so the disk service formats it.
if [ ! -d /run/udev/rules.d ]; then
  mkdir -p /run/udev/rules.d
  $udev_dir_made || made_dirs+=(/run/udev/rules.d)
fi
image=$work/card.img
rule=/run/udev/rules.d/99-fotoferry-card-${work##*.}.rules
printf 'SUBSYSTEM=="block", ATTR{loop/backing_file}=="%s", ENV{UDISKS_SYSTEM}="0"\n' "$image" >"$rule"
udevadm control --reload
truncate -s 64M "$image"
"${mkfs[@]}" "$image" >"$work/mkfs.log" 2>&1 || { echo "${mkfs[*]} failed"; exit 1; }
loop=$(losetup --find --show "$image" 2>"$work/losetup.log") ||
  skip "no loop device: $(tail -n 1 "$work/losetup.log")"
udevadm trigger --action=change "/sys/class/block/${loop#/dev/}"
udevadm settle --timeout=30
udevadm info -q property "$loop" | grep -qx 'UDISKS_SYSTEM=0' ||
  skip "udevd did not apply the card's rule to $loop"

"$udisksd_bin" --debug >"$work/udisksd.log" 2>&1 &
udisksd_pid=$!
card_known() { udisksctl info -b "$loop" | grep -q 'HintSystem: *false'; }
wait_for 30 card_known || skip "udisksd did not start or does not know $loop: $(tail -n 1 "$work/udisksd.log")"

mount_card() { udisksctl mount -b "$loop" --no-user-interaction >"$work/mount.log" 2>&1; }
# Without an exFAT driver in the kernel, exfat-fuse mounts the card, as on
# desktops that have it as their exFAT mount helper; the helper is added for
# this namespace only.
exfat_fuse() {
  local sbin
  sbin=$(readlink -f /sbin)
  [ "$fs" = exfat ] && [ ! -e "$sbin/mount.exfat" ] && [ -x "$sbin/mount.exfat-fuse" ] || return 1
  mkdir "$work/helpers" && ln -s "$sbin/mount.exfat-fuse" "$work/helpers/mount.exfat" &&
    mount -t overlay fotoferry-card -o "lowerdir=$work/helpers:$sbin" "$sbin" || return 1
  private_mounts+=("$sbin")
  echo "the kernel has no exFAT driver: exfat-fuse mounts the card"
}
mount_card || { grep -q 'not configured in kernel' "$work/mount.log" && exfat_fuse && mount_card; } ||
  skip "UDisks2 did not mount the card: $(tail -n 1 "$work/mount.log")"
mount_point=$(card_mounts | head -n 1)
[ -n "$mount_point" ] || skip "UDisks2 mounted the card nowhere: $(cat "$work/mount.log")"
echo "card: $fs \"$label\" on $loop, mounted by UDisks2 at $mount_point"

# In the background, so that a signal reaches the teardown at once.
FOTOFERRY_TEST_CARD=$mount_point FOTOFERRY_TEST_CARD_DEVICE=$loop "$@" </dev/null &
command_pid=$!
wait "$command_pid"
code=$?
command_pid=
exit "$code"
