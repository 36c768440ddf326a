#!/usr/bin/env bash
# The real program on a desktop with a window manager and a system tray
# (Xvfb, openbox, trayer): a card mounted before the start is the source, and
# stays the source after a trip to the tray; minimising sends the window to
# the tray icon, a double click brings it back, the tray menu's Close asks
# first (Cancel keeps it in the tray), a card mounted below /media brings
# the window up, the removal of another volume leaves it where it is, the
# removal of the source's card sends it back to the tray, and Close with OK
# ends the program. Exit 77 (skipped) where the desktop's programs are
# missing; the card parts are skipped where mounting is refused.
set -u
program=$1
card=/media/FFTEST$$
present=/media/FFPRESENT$$
. "$(dirname "$0")/tray_desktop.sh"
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  for m in "$card" "$present"; do
    mountpoint -q "$m" && umount "$m"
    rmdir "$m" 2>/dev/null
  done
  rm -rf "$work"
}
trap cleanup EXIT
# Media detection is on, as a user who switched it on left it.
printf 'Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\Tallmark\\Fotoferry]\r\n"MediaDetect"=dword:00000001\r\n' \
  >"$XDG_CONFIG_HOME/fotoferry/HKEY_CURRENT_USER.reg"

fail() { echo "$1"; exit 1; }
title='^Fotoferry v2.0$'
visible() { xdotool search --onlyvisible --name "$title" >/dev/null 2>&1; }
# Waits up to 10 s for the window to be on screen (1) or not (0).
await() {
  for _ in $(seq 50); do
    if visible; then [ "$1" = 1 ] && return 0; else [ "$1" = 0 ] && return 0; fi
    sleep 0.2
  done
  return 1
}
icon() {  # the tray icon's window, embedded in the tray
  xwininfo -root -tree | awk '/"Fotoferry": \("fotoferry" "Fotoferry"\)/ && $0 !~ /742x/ {id=$1} END {print id}'
}
click_icon() {  # button, repeat
  local id X Y
  id=$(icon)
  [ -n "$id" ] || fail "no tray icon"
  eval "$(xdotool getwindowgeometry --shell "$id")"
  xdotool mousemove $((X + 8)) $((Y + 8)) click --repeat "$2" --delay 80 "$1"
}
running() { kill -0 "$app" 2>/dev/null; }

window() { xdotool search --onlyvisible --name "$title" | head -1; }
imported() { [ -n "$(find "$XDG_PICTURES_DIR" -name "*$1" 2>/dev/null)" ]; }

# A card that is in its reader before the program starts.
mounted_present=0
if mkdir -p "$present" 2>/dev/null && mount -t tmpfs -o size=1m tmpfs "$present" 2>/dev/null; then
  mounted_present=1
  mkdir "$present/DCIM" && echo one >"$present/DCIM/IMG_0001.JPG"
fi

"$program" >"$work/program.log" 2>&1 & app=$!
pids+=("$app")
await 1 || fail "the window did not show"
[ -z "$(icon)" ] || fail "the tray icon shows while the window is on screen"
present_note="present card part skipped: mounting refused"
if [ $mounted_present = 1 ]; then
  start_import
  imported IMG_0001.JPG || fail "the card mounted before the start was not the source"
  echo two >"$present/DCIM/IMG_0002.JPG"
fi

xdotool windowminimize "$(window)"
await 0 || fail "minimising did not send the window to the tray"
sleep 0.5
[ -n "$(icon)" ] || fail "no tray icon while in the tray"

click_icon 1 2
await 1 || fail "a double click on the tray icon did not bring the window back"
if [ $mounted_present = 1 ]; then
  start_import
  imported IMG_0002.JPG || fail "the source was lost on the trip to the tray"
  present_note="the card present at the start was the source, also after the tray"
fi

xdotool windowminimize "$(xdotool search --onlyvisible --name "$title" | head -1)"
await 0 || fail "the second trip to the tray failed"
sleep 0.5
click_icon 3 1
sleep 0.7
xdotool key c
sleep 0.7
xdotool search --onlyvisible --name '^Fotoferry$' >/dev/null || fail "Close did not ask first"
xdotool key Escape
sleep 0.7
running || fail "Cancel ended the program"
visible && fail "Cancel brought the window out of the tray"

cards="card part skipped: mounting refused"
if mkdir -p "$card" 2>/dev/null && mount -t tmpfs -o size=1m tmpfs "$card" 2>/dev/null; then
  await 1 || fail "an inserted card did not bring the window up"
  if [ $mounted_present = 1 ]; then
    # The other card is no longer the source: its removal keeps the window.
    umount "$present"
    sleep 2
    visible || fail "the removal of a volume that is not the source sent the window away"
  fi
  umount "$card"
  await 0 || fail "a removed card did not send the window to the tray"
  cards="a card brought the window up, another volume's removal kept it, the card's sent it back"
fi

sleep 0.5
click_icon 3 1
sleep 0.7
xdotool key c
sleep 0.7
xdotool key Return
for _ in $(seq 50); do running || break; sleep 0.2; done
running && fail "Close with OK did not end the program"
wait "$app"
echo "$present_note; minimised to the tray, back by a double click, Close asked; $cards"
