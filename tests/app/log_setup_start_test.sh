#!/usr/bin/env bash
# The very first start of the program under Xvfb: "Log Setup" shows before
# the main window, and OK (after the debug switch and two days more were set
# with the keyboard) stores the five log values in the machine hive, where
# the program keeps them; the next start shows no "Log Setup".
# Exit 77 (skipped) where Xvfb is not installed.
set -u
program=$1
driver=$2
. "$(dirname "$0")/private_desktop.sh"
hive=$XDG_CONFIG_HOME/fotoferry/HKEY_LOCAL_MACHINE.reg
# The key as OK leaves it, values in the order the dialog writes them.
export stored='[HKEY_LOCAL_MACHINE\Software\Tallmark\Fotoferry]
"LogPath"="'$XDG_STATE_HOME'/fotoferry/Log"
"LogKeepDays"=dword:00000020
"UseDebugLog"=dword:00000001
"UseErrorLog"=dword:00000000
"UseInfoLog"=dword:00000001'
export hive

xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
  program=$0 driver=$1
  fail() { echo "$1"; [ -f "$hive" ] && cat "$hive"; kill $pid 2>/dev/null; exit 1; }
  closes() {  # closes the main window with OK and waits for the program to end
    "$driver" close "Fotoferry v2.0" || fail "the window went away"
    "$driver" key Fotoferry Return || fail "no close question"
    for i in $(seq 50); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
    kill -0 $pid 2>/dev/null && fail "OK did not close the program"
    wait $pid
  }

  "$program" & pid=$!
  "$driver" wait "Log Setup" || fail "no Log Setup at the first start"
  "$driver" wait "Fotoferry v2.0" 1 && fail "the main window showed before Log Setup was answered"
  [ -e "$hive" ] && fail "the machine hive was written before OK"
  # Focus starts on OK: four tabs to the debug switch, three more to the
  # number box; Return confirms from there.
  for key in Tab Tab Tab Tab space Tab Tab Tab Up Up Return; do
    "$driver" key "Log Setup" $key 5 || fail "Log Setup went away before $key"
  done
  "$driver" wait "Fotoferry v2.0" || fail "no main window after OK"
  [[ "$(cat "$hive")" == *"$stored"* ]] || fail "OK did not store the five values"
  closes
  # The exit stored what the handler took from the dialog.
  [[ "$(cat "$hive")" == *"$stored"* ]] || fail "the exit did not keep the values of OK"

  "$program" & pid=$!
  "$driver" wait "Fotoferry v2.0" || fail "no main window at the second start"
  "$driver" wait "Log Setup" 1 && fail "Log Setup showed again"
  closes
' "$program" "$driver" || exit 1
echo "Log Setup before the main window, OK stored the values, not asked again"
