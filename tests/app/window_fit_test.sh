#!/usr/bin/env bash
# The real program on a small screen at a large font resolution (1024 x 768
# at 144 dots per inch, with a window manager and a tray): in both views the
# whole window lies on the screen, and a trip to the tray gives it back the
# same size. With FOTOFERRY_SHOTS set, screenshots before and after the trip
# are left in that folder to be looked at. Exit 77 (skipped) where the
# desktop's programs are missing.
set -u
program=$1
screen=1024x768
export QT_FONT_DPI=144
unset QT_SCALE_FACTOR QT_SCREEN_SCALE_FACTORS
. "$(dirname "$0")/tray_desktop.sh"
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "$1"; exit 1; }
title='^Fotoferry v2.0$'
window() { xdotool search --onlyvisible --name "$title" 2>/dev/null | head -1; }
await() {  # 1: on screen, 0: gone
  for _ in $(seq 50); do
    if [ -n "$(window)" ]; then [ "$1" = 1 ] && return 0; else [ "$1" = 0 ] && return 0; fi
    sleep 0.2
  done
  return 1
}
# The window with its frame, as the screen shows it: "x y width height".
frame() {
  local id=$1 x y w h
  eval "$(xwininfo -id "$id" | awk '/Absolute upper-left X/ {print "x="$4} /Absolute upper-left Y/ {print "y="$4} /Width:/ {print "w="$2} /Height:/ {print "h="$2}')"
  # The frame the window manager drew around it.
  local extents
  extents=$(xprop -id "$id" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.*= //p' | tr -d ' ')
  local l=0 r=0 t=0 b=0
  [ -n "$extents" ] && IFS=, read -r l r t b <<<"$extents"
  echo "$((x - l)) $((y - t)) $((w + l + r)) $((h + t + b))"
}
fits() {
  local x y w h
  read -r x y w h <<<"$(frame "$1")"
  [ "$x" -ge 0 ] && [ "$y" -ge 0 ] && [ $((x + w)) -le 1024 ] && [ $((y + h)) -le 768 ]
}
shot() { [ -n "${FOTOFERRY_SHOTS:-}" ] && import -window root "$FOTOFERRY_SHOTS/$1.png" 2>/dev/null; true; }
icon() {
  xwininfo -root -tree | awk '/"Fotoferry": \("fotoferry" "Fotoferry"\)/ && $0 !~ /Fotoferry v2/ {id=$1} END {print id}'
}

report=()
for view in Advanced Simple; do
  flag=1
  [ $view = Simple ] && flag=0
  printf 'Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\Tallmark\\Fotoferry]\r\n"Advanced"=dword:%08d\r\n' \
    $flag >"$XDG_CONFIG_HOME/fotoferry/HKEY_CURRENT_USER.reg"
  "$program" >"$work/program.log" 2>&1 & app=$!
  pids+=("$app")
  await 1 || fail "$view: the window did not show"
  sleep 1
  id=$(window)
  fits "$id" || fail "$view: the window ($(frame "$id")) does not fit the 1024 x 768 screen"
  before=$(xwininfo -id "$id" | awk '/Width:|Height:/ {printf "%s ", $2}')
  shot "$view-before"
  xdotool windowminimize "$id"
  await 0 || fail "$view: minimising did not send the window to the tray"
  sleep 0.5
  iconId=$(icon)
  [ -n "$iconId" ] || fail "$view: no tray icon"
  eval "$(xdotool getwindowgeometry --shell "$iconId")"
  xdotool mousemove $((X + 8)) $((Y + 8)) click --repeat 2 --delay 80 1
  await 1 || fail "$view: the window did not come back from the tray"
  sleep 1
  id=$(window)
  after=$(xwininfo -id "$id" | awk '/Width:|Height:/ {printf "%s ", $2}')
  shot "$view-after"
  [ "$before" = "$after" ] || fail "$view: $before before the tray, $after after it"
  fits "$id" || fail "$view: after the tray the window ($(frame "$id")) does not fit"
  report+=("$view ${before% }")
  kill "$app" 2>/dev/null
  wait "$app" 2>/dev/null
done
echo "fits 1024 x 768 at 144 dpi, before and after the tray: ${report[*]}"
