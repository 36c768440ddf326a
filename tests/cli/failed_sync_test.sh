#!/usr/bin/env bash
# The real fotoferry-cli, its archive's sync made to fail by the kernel's
# tracer (strace -e inject=syncfs:error=EIO): no copy is durable, so the run
# fails every file, and the history must not remember them: the next plan
# does not call them imported before, and the next import makes them
# durable, verifies them and exits 0. A move whose sync fails leaves every
# source on the card. Exit 77 (skipped) where strace is missing or may not
# trace.
set -u
cli=$1
command -v strace >/dev/null || { echo "strace is not installed"; exit 77; }
strace -f -qq -o /dev/null true 2>/dev/null || { echo "tracing is refused here"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work XDG_CONFIG_HOME=$work/config XDG_STATE_HOME=$work/state XDG_DATA_HOME=$work/data
fail() { echo "$1"; exit 1; }
mkdir -p "$work/card/DCIM"
for i in 1 2 3; do echo "picture $i" >"$work/card/DCIM/IMG_000$i.JPG"; done
args=(--to "$work/archive" --pattern '*.JPG' --folder '' --file '{File.Filename}')
failing() { strace -f -qq -o /dev/null -e trace=syncfs -e inject=syncfs:error=EIO "$cli" "$@"; }

failing import "${args[@]}" "$work/card" >"$work/out" 2>"$work/err"
[ $? -eq 1 ] || fail "an import whose sync failed did not exit 1: $(cat "$work/out" "$work/err")"
grep -q '3 failed' "$work/out" || fail "the failed sync was not counted: $(cat "$work/out")"
grep -q 'Input/output error' "$work/err" || fail "the failure was not told: $(cat "$work/err")"

"$cli" plan "${args[@]}" "$work/card" >"$work/plan" 2>/dev/null
[ "$(wc -l <"$work/plan")" -eq 3 ] || fail "the plan lost files: $(cat "$work/plan")"
! grep -q 'imported before' "$work/plan" ||
  fail "the history remembers files whose copy failed: $(cat "$work/plan")"

failing import --move "${args[@]}" "$work/card" >"$work/out" 2>&1
[ -f "$work/card/DCIM/IMG_0002.JPG" ] || fail "a move whose sync failed removed a source"

"$cli" import "${args[@]}" "$work/card" >"$work/out" 2>&1 ||
  fail "the import after the failed one did not succeed: $(cat "$work/out")"
grep -q '3 verified' "$work/out" || fail "the import after did not verify every file: $(cat "$work/out")"
"$cli" plan "${args[@]}" "$work/card" >"$work/plan" 2>/dev/null
[ "$(cut -f3 "$work/plan" | sort -u)" = "imported before" ] ||
  fail "the import that succeeded was not noted: $(cat "$work/plan")"
echo "a failed sync fails every file, and the history notes none of them"
