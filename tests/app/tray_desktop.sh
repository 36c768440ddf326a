# Sourced by the window tests that need a whole desktop: checks the tools
# (exit 77 where one is missing), gives the program folders of its own in a
# temporary folder ($work), and starts Xvfb of the size $screen (1280x1024
# when unset) with a window manager (openbox) and a system tray (trayer).
# Whatever is started goes into pids; a test's cleanup kills them.
for tool in Xvfb openbox trayer xdotool xwininfo; do
  command -v $tool >/dev/null || { echo "$tool is not installed"; exit 77; }
done
work=$(mktemp -d)
pids=()
mkdir -m 700 "$work/run"
mkdir -p "$work/config/fotoferry"
export XDG_CONFIG_HOME=$work/config XDG_STATE_HOME=$work/state XDG_RUNTIME_DIR=$work/run
export XDG_DATA_HOME=$work/data
export XDG_PICTURES_DIR=$work/Pictures QT_QPA_PLATFORM=xcb HOME=$work
unset WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
. "$(dirname "$0")/log_settings_given.sh"

exec 3< <(Xvfb -displayfd 1 -screen 0 "${screen:-1280x1024}x24" -nolisten tcp 2>/dev/null & echo $!)
read -r xpid <&3
read -r display <&3
pids+=("$xpid")
export DISPLAY=:$display
openbox >/dev/null 2>&1 & pids+=($!)
sleep 1
trayer --edge bottom --align right --widthtype pixel --width 200 --height 32 >/dev/null 2>&1 & pids+=($!)
sleep 1

# The first window on screen whose title matches $1 (a regular expression).
window() { xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1; }
# Waits up to 20 s for a window whose title matches $1.
await() {
  for _ in $(seq 100); do
    [ -n "$(window "$1")" ] && return 0
    sleep 0.2
  done
  return 1
}
# With FOTOFERRY_SHOTS set, the screen as it is now, in that folder as $1.png.
shot() { [ -n "${FOTOFERRY_SHOTS:-}" ] && import -window root "$FOTOFERRY_SHOTS/$1.png" 2>/dev/null; true; }
# Presses Start (Alt+S) in the main window and closes the box that tells the
# outcome.
start_import() {
  xdotool windowactivate --sync "$(window '^Fotoferry v2.0$')" 2>/dev/null
  xdotool key alt+s
  for _ in $(seq 100); do
    [ "$(xdotool getactivewindow getwindowname 2>/dev/null)" = Fotoferry ] && break
    sleep 0.2
  done
  xdotool key Return
  sleep 1
}
