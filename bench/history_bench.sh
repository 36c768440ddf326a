#!/usr/bin/env bash
# A card that comes back, through `fotoferry-cli import` with its import
# history, against `find` in the same run. Every run starts cold: the page
# cache is dropped before each timing (as root).
#   first    the first import of a card of 10,000 files of 64 KB (history on)
#   plain    the same first import without a history (--no-history)
#   again    the same card, unchanged, imported again: the history knows
#            every file, nothing is read
#   find     find -printf '%T@ %s' over the card: the scan alone
#   new100   the card with 100 new files imported again
#   only100  a first import of a card of just those 100 files
# Prints each median and the ratios; goals: again at most 1.5x find and
# 0.1x first; new100 at most 1.2x (only100 + find); first at most 1.03x plain.
#
#   bash bench/history_bench.sh [RUNS] [WORKDIR]   (default 3 runs, a folder below /var/tmp)
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.sh
runs=${1:-3}
build_cli

bench_workspace "${2:-}"
import() {  # target source [options]
  local to=$1 src=$2
  shift 2
  "$cli" import "$@" --pattern '*.JPG' --folder '{File.CreationYear}' --file '{File.Filename}' \
    --to "$to" "$src"
}
scan() { find "$1" -printf '%T@ %s\n'; }
fresh() { rm -rf "$work/archive" "$work/data"; }

card=$work/card
make_tree "$card" 10 1000 64
make_tree "$work/new" 1 100 64
first=() plain=() again=() found=() new100=() only100=()
for ((r = 0; r < runs; r++)); do
  # The first import with and without the history, in turns first: each
  # pays now and then for the removal of the archive before it.
  if ((r % 2 == 0)); then
    fresh; plain+=("$(timed import "$work/archive" "$card" --no-history)")
    fresh; first+=("$(timed import "$work/archive" "$card")")
  else
    fresh; first+=("$(timed import "$work/archive" "$card")")
    fresh; plain+=("$(timed import "$work/archive" "$card" --no-history)")
    fresh; import "$work/archive" "$card" >/dev/null
  fi
  again+=("$(timed import "$work/archive" "$card")")
  found+=("$(timed scan "$card")")
  # 100 new pictures on the card, in a folder of their own.
  cp -a "$work/new/DCIM/100CANON" "$card/DCIM/200CANON"
  new100+=("$(timed import "$work/archive" "$card")")
  rm -rf "$card/DCIM/200CANON"
  fresh; only100+=("$(timed import "$work/archive" "$work/new")")
done
fresh
m() { printf '%s\n' "$@" | median; }
f=$(m "${first[@]}") p=$(m "${plain[@]}") a=$(m "${again[@]}") s=$(m "${found[@]}")
n=$(m "${new100[@]}") o=$(m "${only100[@]}")
echo "first:   ${first[*]} ms, median $f ms"
echo "plain:   ${plain[*]} ms, median $p ms (no history)"
echo "again:   ${again[*]} ms, median $a ms"
echo "find:    ${found[*]} ms, median $s ms"
echo "new100:  ${new100[*]} ms, median $n ms"
echo "only100: ${only100[*]} ms, median $o ms"
awk -v f="$f" -v p="$p" -v a="$a" -v s="$s" -v n="$n" -v o="$o" 'BEGIN {
  printf "again/find: %.2f (goal <= 1.5)   again/first: %.3f (goal <= 0.1)\n", a / s, a / f
  printf "new100/(only100+find): %.2f (goal <= 1.2)   first/plain: %.3f (goal <= 1.03)\n", n / (o + s), f / p
}'
