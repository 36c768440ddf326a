# Sourced by the window tests under xvfb-run: skips (exit 77) where Xvfb is
# missing, and gives the program settings, log, picture and runtime folders
# of its own in a temporary folder ($work), removed at the end.
command -v xvfb-run >/dev/null || { echo "xvfb-run is not installed"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -m 700 "$work/run"
export XDG_CONFIG_HOME=$work/config XDG_STATE_HOME=$work/state XDG_RUNTIME_DIR=$work/run
export XDG_DATA_HOME=$work/data
export XDG_PICTURES_DIR=$work/Pictures QT_QPA_PLATFORM=xcb
unset WAYLAND_DISPLAY
