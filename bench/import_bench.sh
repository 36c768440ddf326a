#!/usr/bin/env bash
# A verified, durable copy import through `fotoferry-cli import`, against the
# standard tools in the same run, on two workloads:
#   (a) 10,000 files of 64 KB in 10 folders;  (b) 100 files of 24 MB;
#   (c) 10,000 files of 30 to 64 KB in one folder.
# Every run starts cold: the page cache is dropped before it (as root).
#   cp+sync   `cp -a SRC DST && sync`
#   import    fotoferry-cli import: every copy read back from the disk and
#             compared with its source, all of them durable at the end
#   tools     the same work with standard tools: cp -a, sync, the cache
#             dropped, every copy read back with cat
#   again     the same card imported again into the same archive with
#             --again (the history is passed by): every file is read and
#             found there already, nothing is copied
#   move      fotoferry-cli import --move within one volume (renames)
# Prints each median and the ratios; goals: import at most 1.15x cp+sync on
# (a) and 1.05x on (b); again no slower than import.
#
#   bash bench/import_bench.sh [RUNS] [WORKDIR]   (default 5 runs, a folder below /var/tmp)
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.sh
runs=${1:-5}
build_cli

bench_workspace "${2:-}"

import() {  # mode source target
  "$cli" import ${1:+--$1} --pattern '*.JPG' --folder '{File.CreationYear}' --file '{File.Filename}' \
    --to "$3" "$2"
}
tools() {  # source target
  cp -a "$1" "$2" && sync && echo 3 > /proc/sys/vm/drop_caches &&
    find "$2" -type f -exec cat {} + >/dev/null
}

bench() {  # name folders files kb [minkb]
  local name=$1 src=$work/$1
  echo "== ($name) $2 folders of $3 files of ${5:+$5 to }$4 KB"
  make_tree "$src" "$2" "$3" "$4" "${5:-}"
  local cp_t=() imp_t=() tools_t=() again_t=() move_t=()
  for ((r = 0; r < runs; r++)); do
    cp_t+=("$(timed bash -c "cp -a '$src' '$work/cp' && sync")"); rm -rf "$work/cp"
    imp_t+=("$(timed import "" "$src" "$work/copy")")
    again_t+=("$(timed import again "$src" "$work/copy")"); rm -rf "$work/copy" "$work/data"
    if [ "$(id -u)" -eq 0 ]; then
      tools_t+=("$(timed tools "$src" "$work/tools")"); rm -rf "$work/tools"
    fi
    cp -a "$src" "$work/movesrc"
    move_t+=("$(timed import move "$work/movesrc" "$work/move")"); rm -rf "$work/move" "$work/movesrc"
  done
  local c i a t m
  c=$(printf '%s\n' "${cp_t[@]}" | median)
  i=$(printf '%s\n' "${imp_t[@]}" | median)
  a=$(printf '%s\n' "${again_t[@]}" | median)
  m=$(printf '%s\n' "${move_t[@]}" | median)
  echo "cp+sync: ${cp_t[*]} ms, median $c ms"
  echo "import:  ${imp_t[*]} ms, median $i ms"
  echo "again:   ${again_t[*]} ms, median $a ms"
  echo "move:    ${move_t[*]} ms, median $m ms (same volume)"
  if [ ${#tools_t[@]} -gt 0 ]; then
    t=$(printf '%s\n' "${tools_t[@]}" | median)
    echo "tools:   ${tools_t[*]} ms, median $t ms"
    awk -v t="$t" -v c="$c" 'BEGIN { printf "ratio tools/cp+sync: %.2f\n", t / c }'
  fi
  awk -v i="$i" -v c="$c" -v a="$a" \
    'BEGIN { printf "ratio import/cp+sync: %.2f   again/import: %.2f\n", i / c, a / i }'
  rm -rf "$src"
}

bench a 10 1000 64
bench b 1 100 24576
bench c 1 10000 64 30
