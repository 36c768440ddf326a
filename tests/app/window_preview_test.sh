#!/usr/bin/env bash
# The real program with a card of 200 pictures, on a desktop (Xvfb, openbox,
# a tray) of 1280 x 1024 and of 1024 x 768 at 144 dots per inch: the card
# typed into the source field brings the preview up beside or below the
# window, or behind it where there is no room, always on the screen; the
# window's preview button, one click, brings it to the front, also back
# from minimised.
# With FOTOFERRY_SHOTS set, screenshots of each screen are left in that
# folder (preview-1280x1024.png, preview-1024x768-144dpi.png, each also with
# the preview brought by the button and scrolled to its end: *-front.png,
# *-end.png) to be looked at. Exit 77 (skipped) where the desktop's programs, ImageMagick or
# exiftool are missing.
#
#   window_preview_test.sh PROGRAM [SCREEN DPI]   (without: both screens)
set -u
program=$1
if [ $# -eq 1 ]; then
  "$0" "$program" 1280x1024 96 || exit $?
  exec "$0" "$program" 1024x768 144
fi
screen=$2
export QT_FONT_DPI=$3
unset QT_SCALE_FACTOR QT_SCREEN_SCALE_FACTORS
for tool in convert exiftool xprop; do
  command -v $tool >/dev/null || { echo "$tool is not installed"; exit 77; }
done
. "$(dirname "$0")/tray_desktop.sh"
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "$screen: $1"; exit 1; }

# The card: 200 JPEGs of four colours, with an Exif thumbnail and a date
# taken, one shot a minute over two days; the last ten without a date, a
# few with long names.
card=$work/card/DCIM/100CANON
mkdir -p "$card" "$work/models"
colours=(firebrick steelblue goldenrod seagreen)
for n in 0 1 2 3; do
  model=$work/models/$n.jpg
  convert -size 640x480 "gradient:${colours[$n]}-white" "$model"
  convert "$model" -resize 160x120 "$work/models/thumb-$n.jpg"
  exiftool -q -overwrite_original "-ThumbnailImage<=$work/models/thumb-$n.jpg" "$model"
done
t=$(date -d '2024-06-01 09:00:00' +%s)
for i in $(seq 1 200); do
  name=IMG_$((4000 + i)).JPG
  [ $((i % 50)) -eq 7 ] && name="Holiday at the lake, a very long name for a picture $i.JPG"
  cp "$work/models/$((i % 4)).jpg" "$card/$name"
  [ "$i" -eq 100 ] && t=$((t + 86400))
  touch -d "@$((t + i * 60))" "$card/$name"
done
(cd "$card" && ls | head -190 | tr '\n' '\0' |
  xargs -0 exiftool -q -overwrite_original -P '-DateTimeOriginal<FileModifyDate')

title='^Fotoferry v2.0$'
# The window with its frame, as the screen shows it: "x y width height".
frame() {
  local id=$1 x y w h extents l=0 r=0 t=0 b=0
  eval "$(xwininfo -id "$id" | awk '/Absolute upper-left X/ {print "x="$4} /Absolute upper-left Y/ {print "y="$4} /Width:/ {print "w="$2} /Height:/ {print "h="$2}')"
  extents=$(xprop -id "$id" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.*= //p' | tr -d ' ')
  [ -n "$extents" ] && IFS=, read -r l r t b <<<"$extents"
  echo "$((x - l)) $((y - t)) $((w + l + r)) $((h + t + b))"
}
fits() {
  local x y w h
  read -r x y w h <<<"$(frame "$1")"
  [ "$x" -ge 0 ] && [ "$y" -ge 0 ] && [ $((x + w)) -le "${screen%x*}" ] &&
    [ $((y + h)) -le "${screen#*x}" ]
}

"$program" >"$work/program.log" 2>&1 & app=$!
pids+=("$app")
await "$title" || fail "the window did not show"
sleep 1
id=$(window "$title")
xdotool windowactivate --sync "$id" 2>/dev/null
# The source field has the focus when the window opens.
xdotool type --delay 5 "$work/card"
xdotool key Tab
await '^Fotoferry: the card$' || fail "the preview did not show"
sleep 4  # the plan and the thumbnails
preview=$(window '^Fotoferry: the card$')
suffix=$screen
[ "$QT_FONT_DPI" != 96 ] && suffix=$screen-${QT_FONT_DPI}dpi
shot "preview-$suffix"
placed=$(frame "$preview")
fits "$preview" || fail "the preview ($placed) does not fit the screen"
# True when the window manager stacks window $1 above window $2.
above() {
  local i=0 a=-1 b=-1 w
  for w in $(xprop -root _NET_CLIENT_LIST_STACKING | sed 's/.*# //; s/,/ /g'); do
    [ $((w)) -eq "$1" ] && a=$i
    [ $((w)) -eq "$2" ] && b=$i
    i=$((i + 1))
  done
  [ "$b" -ge 0 ] && [ "$a" -gt "$b" ]
}
# The preview button, at its place in the window's layout (405, 58; 137 x
# 24) in the screen's pixels, clicked once.
bring() {
  local x y
  eval "$(xwininfo -id "$id" | awk '/Absolute upper-left X/ {print "x="$4} /Absolute upper-left Y/ {print "y="$4}')"
  xdotool mousemove $((x + 473 * QT_FONT_DPI / 96)) $((y + 70 * QT_FONT_DPI / 96)) click 1
  sleep 1
  preview=$(window '^Fotoferry: the card$')
  [ -n "$preview" ] || fail "$1: the button did not bring the preview back"
  above "$preview" "$id" || fail "$1: the button left the preview behind the window"
  [ "$(xdotool getactivewindow)" = "$preview" ] || fail "$1: the button did not activate the preview"
}
# Where the screen has no room beside the window, the preview lies behind.
if [ "$screen" = 1024x768 ]; then
  above "$id" "$preview" || fail "the preview is not behind the window where there is no room"
fi
bring "behind the window"
shot "preview-$suffix-front"
xdotool windowminimize --sync "$preview"
xdotool windowactivate --sync "$id" 2>/dev/null
bring "minimised"
# The list's end: the pictures without a date taken.
xdotool key Tab End
sleep 1
shot "preview-$suffix-end"
kill "$app" 2>/dev/null
wait "$app" 2>/dev/null
echo "$screen at $QT_FONT_DPI dpi: the preview ($placed) shows the card on the screen;" \
  "the preview button brings it to the front"
