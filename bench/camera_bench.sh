#!/usr/bin/env bash
# An import from a camera over libgphoto2 against the same import from a
# folder, on the same tree, in the same run:
#   folder   fotoferry-cli import of the tree as a folder (copy)
#   camera   the same tree served as a camera by libgphoto2's own
#            "Directory Browse" driver (--camera "Directory Browse"
#            --port disk:TREE): every file streamed whole into the stage
#            below $XDG_CACHE_HOME, copied from there and verified against
#            the hash taken as it streamed
#   cp       `cp -a SRC DST && sync`, for reference
# on two workloads: (a) 200 files of 5 MB; (b) 2,000 files of 64 KB, each
# in 2 folders. Every run starts cold: the page cache is dropped before it
# (as root). Both imports run with --no-history and a fresh data folder, so
# that every run imports every file. Prints each median, the throughput of
# folder and camera (MB/s, 10^6 bytes a second, of the tree's data) and the
# ratios; goal: camera at least 0.8x the folder's throughput.
#
#   bash bench/camera_bench.sh [RUNS] [WORKDIR]   (default 5 runs, a folder below /var/tmp)
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.sh
runs=${1:-5}
build_cli

bench_workspace "${2:-}"
# The camera's stage and anything else the program keeps stay in the work
# folder too: no real cache, history or settings are touched.
export HOME=$work/home XDG_CACHE_HOME=$work/cache
mkdir -p "$HOME"

import() {  # target [camera options...] [source]
  local to=$1
  shift
  "$cli" import --no-history --pattern '*.JPG' --folder '{File.CreationYear}' \
    --file '{File.Filename}' --to "$to" "$@"
}
folder() { import "$2" "$1"; }                                       # source target
camera() { import "$2" --camera "Directory Browse" --port "disk:$1"; }  # source target

# check NAME SRC DST: DST holds as many files and bytes as SRC (the import
# verified the content itself), and the camera's stage is gone.
check() {
  local files bytes
  files=$(find "$3" -type f | wc -l)
  bytes=$(find "$3" -type f -printf '%s\n' | awk '{ s += $1 } END { print s + 0 }')
  if [ "$files" -ne "$count" ] || [ "$bytes" -ne "$size" ]; then
    echo "$1: $files files of $bytes bytes arrived, of $count files of $size bytes" >&2
    return 1
  fi
  if [ -d "$XDG_CACHE_HOME/fotoferry/cameras" ] &&
    [ -n "$(find "$XDG_CACHE_HOME/fotoferry/cameras" -type f)" ]; then
    echo "$1: the camera's stage was left behind" >&2
    return 1
  fi
}

# run NAME SRC DST: the milliseconds the import NAME of SRC into DST takes,
# cold; a failed import stops the benchmark (it would pass for speed).
run() {
  local t0 t1
  cold
  t0=$(date +%s%N)
  "$1" "$2" "$3" >/dev/null || { echo "the $1 import failed" >&2; return 1; }
  t1=$(date +%s%N)
  check "$1" "$2" "$3" || return 1
  rm -rf "$3" "$XDG_DATA_HOME"
  echo $(( (t1 - t0) / 1000000 ))
}

bench() {  # name folders files kb
  local name=$1 src=$work/$1
  echo "== ($name) $2 folders of $3 files of $4 KB"
  make_tree "$src" "$2" "$3" "$4"
  count=$(find "$src" -type f | wc -l)
  size=$(find "$src" -type f -printf '%s\n' | awk '{ s += $1 } END { print s + 0 }')
  local cp_t=() folder_t=() camera_t=()
  for ((r = 0; r < runs; r++)); do
    cp_t+=("$(timed bash -c "cp -a '$src' '$work/cp' && sync")"); rm -rf "$work/cp"
    folder_t+=("$(run folder "$src" "$work/copy")")
    camera_t+=("$(run camera "$src" "$work/copy")")
  done
  local c f k
  c=$(printf '%s\n' "${cp_t[@]}" | median)
  f=$(printf '%s\n' "${folder_t[@]}" | median)
  k=$(printf '%s\n' "${camera_t[@]}" | median)
  echo "cp:     ${cp_t[*]} ms, median $c ms"
  echo "folder: ${folder_t[*]} ms, median $f ms"
  echo "camera: ${camera_t[*]} ms, median $k ms"
  awk -v c="$c" -v f="$f" -v k="$k" -v size="$size" 'BEGIN {
    printf "throughput: folder %.1f MB/s, camera %.1f MB/s (%d bytes)\n", size / f / 1000, size / k / 1000, size
    printf "ratio camera/folder throughput: %.2f (goal >= 0.8)   camera/cp time: %.2f\n", f / k, k / c }'
  rm -rf "$src"
}

bench a 2 100 5120
bench b 2 1000 64
