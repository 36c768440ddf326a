#!/usr/bin/env bash
# The real program on a small screen at a large font resolution (1024 x 768
# at 144 dots per inch, a window manager and a tray), used in the order a
# photographer uses it: a file name chosen among the quick selections, then a
# card inserted. The card changes the source and nothing else: Start imports
# with the name chosen. The card comes again with a new picture: the one
# imported before stays where it is, the new one comes. With FOTOFERRY_SHOTS
# set, screenshots of the preview before and after the card came again are
# left in that folder (card-first.png, card-again.png). Exit 77 (skipped)
# where the desktop's programs are missing or mounting is refused.
set -u
program=$1
screen=1024x768
export QT_FONT_DPI=144
unset QT_SCALE_FACTOR QT_SCREEN_SCALE_FACTORS
. "$(dirname "$0")/tray_desktop.sh"
card=/media/FFCARD$$
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  mountpoint -q "$card" && umount "$card"
  rmdir "$card" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "$1"; exit 1; }
# Media detection on, as a user who switched it on left it.
printf 'Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\Tallmark\\Fotoferry]\r\n"MediaDetect"=dword:00000001\r\n' \
  >"$XDG_CONFIG_HOME/fotoferry/HKEY_CURRENT_USER.reg"
# The card's files, kept apart from its mount so that it can come again.
mkdir -p "$work/card/DCIM/100CANON" "$card" 2>/dev/null || { echo "no /media"; exit 77; }
echo one >"$work/card/DCIM/100CANON/IMG_0001.JPG"
touch -d '2024-06-01 10:00:00' "$work/card/DCIM/100CANON/IMG_0001.JPG"
insert() { mount --bind "$work/card" "$card" 2>/dev/null; }
insert || { echo "mounting refused"; exit 77; }
umount "$card"

title='^Fotoferry v2.0$'
# A point of the window's layout, in the screen's pixels, clicked.
click() {
  local x y id
  id=$(window "$title")
  eval "$(xwininfo -id "$id" | awk '/Absolute upper-left X/ {print "x="$4} /Absolute upper-left Y/ {print "y="$4}')"
  xdotool mousemove $((x + $1 * QT_FONT_DPI / 96)) $((y + $2 * QT_FONT_DPI / 96)) click 1
  sleep 0.7
}
archived() { (cd "$XDG_PICTURES_DIR" 2>/dev/null && find . -type f | sort); }

"$program" >"$work/program.log" 2>&1 & app=$!
pids+=("$app")
await "$title" || fail "the window did not show"
sleep 1
# The file name: the first quick selection after "Userdefined", its box
# opened with a click and the entry chosen with the keyboard.
click 600 145
xdotool key Down Return
sleep 1

insert || fail "the card could not be mounted"
await '^Fotoferry: the card$' || fail "the inserted card brought no preview"
sleep 3
xdotool windowraise "$(window '^Fotoferry: the card$')"
sleep 1
shot card-first
start_import
[ "$(archived)" = "./2024/2024-06-01/2024-06-01-0001.JPG" ] ||
  fail "the card was not imported with the name chosen before it came: $(archived)"

# The card goes and comes again with a new picture.
umount "$card"
sleep 2
echo second >"$work/card/DCIM/100CANON/IMG_0002.JPG"
touch -d '2024-06-01 11:00:00' "$work/card/DCIM/100CANON/IMG_0002.JPG"
insert || fail "the card could not be mounted again"
await "$title" || fail "the card that came again brought no window"
sleep 3
preview=$(window '^Fotoferry: the card$')
[ -n "$preview" ] && xdotool windowraise "$preview"
sleep 1
shot card-again
start_import
expected=$(printf './2024/2024-06-01/2024-06-01-0001 (2).JPG\n./2024/2024-06-01/2024-06-01-0001.JPG')
[ "$(archived)" = "$expected" ] || fail "the card that came again gave: $(archived)"
[ "$(cat "$XDG_PICTURES_DIR/2024/2024-06-01/2024-06-01-0001 (2).JPG")" = second ] ||
  fail "the new picture is not the one that came"
kill "$app" 2>/dev/null
wait "$app" 2>/dev/null
echo "a name chosen before the card came is the name Start gives; a card that comes again" \
  "gives its new picture only"
