#!/usr/bin/env bash
# Starts the program in a real window under Xvfb: it shows, opens its About
# box with Alt+A and its grid with Multitarget, refuses a second
# instance, asks before it closes (Cancel keeps it open, OK closes it), and
# stores its settings.
# Exit 77 (skipped) where Xvfb is not installed.
set -u
program=$1
driver=$2
. "$(dirname "$0")/private_desktop.sh"
. "$(dirname "$0")/log_settings_given.sh"

xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
  "$0" & pid=$!
  fail() { echo "$1"; kill $pid 2>/dev/null; exit 1; }
  "$1" wait "Fotoferry v2.0" || fail "the window did not show"
  # Alt+A shows the About box with the version; Escape closes it.
  "$1" key "Fotoferry v2.0" Alt_L+a || fail "the window went away"
  "$1" wait "About Fotoferry 2.0.0.70" 5 || fail "Alt+A showed no About box"
  "$1" key "About Fotoferry 2.0.0.70" Escape || fail "the About box went away"
  # The Multitarget button, four tabs from the source field (past both
  # folder buttons), shows its grid.
  for i in 1 2 3 4; do "$1" key "Fotoferry v2.0" Tab || fail "the window went away"; done
  "$1" key "Fotoferry v2.0" space || fail "the window went away"
  "$1" wait "Define your multitargets" 5 || fail "Multitarget showed no grid"
  "$1" key "Define your multitargets" Escape || fail "the grid went away"
  # A second instance is refused with a message and ends.
  "$0" & second=$!
  "$1" key Error Return || fail "no refusal of a second instance"
  for i in $(seq 50); do kill -0 $second 2>/dev/null || break; sleep 0.1; done
  kill -0 $second 2>/dev/null && { kill $second; fail "the second instance did not end"; }
  kill -0 $pid 2>/dev/null || fail "the first instance ended too"
  "$1" close "Fotoferry v2.0" || fail "the window went away"
  "$1" key Fotoferry Escape || fail "no close question"
  sleep 0.5
  kill -0 $pid 2>/dev/null || fail "Cancel closed the program"
  "$1" close "Fotoferry v2.0" 5 || fail "the window went away"
  "$1" key Fotoferry Return || fail "no close question the second time"
  for i in $(seq 50); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
  kill -0 $pid 2>/dev/null && fail "OK did not close the program"
  wait $pid
' "$program" "$driver" || exit 1

hive=$XDG_CONFIG_HOME/fotoferry/HKEY_CURRENT_USER.reg
grep -q '"ImportTo"="'"$XDG_PICTURES_DIR"'"' "$hive" || { echo "settings not stored:"; cat "$hive"; exit 1; }
grep -q '\[QuickFolders\]' "$XDG_CONFIG_HOME/fotoferry/fotoferry.ini" || { echo "quick selections not stored"; exit 1; }
echo "window shown, second instance refused, close asked twice, settings stored"
