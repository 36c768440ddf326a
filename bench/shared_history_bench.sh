#!/usr/bin/env bash
# The history a studio's workstations share, on a PostgreSQL server of the
# benchmark's own on this machine (a unix socket, no TCP port), against the
# user's own history file and against `find`, in the same run. Every timing
# starts cold (as root: the page cache dropped, the server's pages too).
#   local    the first import of a card of 10,000 files of 64 KB, noted in
#            the user's own history file
#   shared   the same first import noted in the shared history (--history)
#   again    the same card, unchanged, imported again with the shared
#            history: it knows every file, nothing is read
#   find     find -printf '%T@ %s' over the card: the scan alone
# Prints each median and the ratios; goals: again at most 2x find, shared at
# most 1.05x local.
#
#   bash bench/shared_history_bench.sh [RUNS] [WORKDIR]   (default 3 runs, below /var/tmp)
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.sh
runs=${1:-3}
build_cli

bench_workspace "${2:-}"
bin=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -1)
as=()
mkdir -p "$work/pg"
if [ "$(id -u)" -eq 0 ]; then
  chmod 711 "$work"  # the server, run as nobody, reaches its folder
  chown nobody "$work/pg"
  as=(runuser -u nobody --)
fi
"${as[@]}" "$bin/initdb" -D "$work/pg/data" -A trust -U fotoferry >/dev/null
"${as[@]}" "$bin/pg_ctl" -D "$work/pg/data" -w -l "$work/pg/log" \
  -o "-k $work/pg -c listen_addresses=''" start >/dev/null
trap '"${as[@]}" "$bin/pg_ctl" -D "$work/pg/data" -w -m fast stop >/dev/null; rm -rf "$work"' EXIT
server="host=$work/pg user=fotoferry"
sql() { "$bin/psql" -q -d "$server dbname=postgres" -c "$1" >/dev/null; }
shared="$server dbname=bench"

import() {  # target source [options]
  local to=$1 src=$2
  shift 2
  "$cli" import "$@" --pattern '*.JPG' --folder '{File.CreationYear}' --file '{File.Filename}' \
    --to "$to" "$src"
}
scan() { find "$1" -printf '%T@ %s\n'; }
fresh() {
  rm -rf "$work/archive" "$work/data"
  sql "DROP DATABASE IF EXISTS bench" && sql "CREATE DATABASE bench"
}

card=$work/card
make_tree "$card" 10 1000 64
local_t=() shared_t=() again=() found=()
for ((r = 0; r < runs; r++)); do
  # In turns first: each pays now and then for the removal before it.
  if ((r % 2 == 0)); then
    fresh; local_t+=("$(timed import "$work/archive" "$card")")
    fresh; shared_t+=("$(timed import "$work/archive" "$card" --history "$shared")")
  else
    fresh; shared_t+=("$(timed import "$work/archive" "$card" --history "$shared")")
    fresh; local_t+=("$(timed import "$work/archive" "$card")")
    fresh; import "$work/archive" "$card" --history "$shared" >/dev/null
  fi
  again+=("$(timed import "$work/archive" "$card" --history "$shared")")
  found+=("$(timed scan "$card")")
done
m() { printf '%s\n' "$@" | median; }
l=$(m "${local_t[@]}") s=$(m "${shared_t[@]}") a=$(m "${again[@]}") f=$(m "${found[@]}")
echo "local:  ${local_t[*]} ms, median $l ms (the user's own history file)"
echo "shared: ${shared_t[*]} ms, median $s ms"
echo "again:  ${again[*]} ms, median $a ms"
echo "find:   ${found[*]} ms, median $f ms"
awk -v l="$l" -v s="$s" -v a="$a" -v f="$f" 'BEGIN {
  printf "again/find: %.2f (goal <= 2)   shared/local: %.3f (goal <= 1.05)\n", a / f, s / l
}'
