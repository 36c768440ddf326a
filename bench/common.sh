# Shared by the benchmarks: the release build of fotoferry-cli, test trees
# of camera-like files, and medians. Source it from the project folder.

# Builds fotoferry-cli in build-bench and sets cli to its path.
build_cli() {
  cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DFOTOFERRY_TESTS=OFF >/dev/null
  cmake --build build-bench -j2 --target fotoferry-cli >/dev/null
  cli=$PWD/build-bench/src/cli/fotoferry-cli
}

# make_tree SRC FOLDERS FILES KB [MINKB]: FOLDERS camera folders of FILES
# pictures of KB kilobytes each (0: empty), or of MINKB to KB kilobytes, one
# shot every 7 seconds from May 2008 on.
make_tree() {
  perl -e '
    my ($src, $folders, $files, $kb, $minkb) = @ARGV;
    $minkb = $kb if $minkb eq "";
    my $whole = join("", map { chr(($_ * 7919) % 251) } 0 .. 1023) x $kb;
    srand(7);
    my $t = 1210150000;
    for my $d (1 .. $folders) {
      my $dir = sprintf("%s/DCIM/%03dCANON", $src, 99 + $d);
      system("mkdir", "-p", $dir) == 0 or die;
      for my $i (1 .. $files) {
        my $f = sprintf("%s/IMG_%05d.JPG", $dir, $d * 10000 + $i);
        my $size = 1024 * ($minkb + int(rand($kb - $minkb + 1))) + int(rand($kb > $minkb ? 1024 : 1));
        $size = length($whole) if $size > length($whole);
        open(my $fh, ">", $f) or die "$f: $!"; print $fh substr($whole, 0, $size); close($fh);
        $t += 7; utime($t, $t, $f) or die;
      }
    }' "$1" "$2" "$3" "$4" "${5:-}"
}

# The median of the numbers on standard input, one per line.
median() { sort -n | awk '{a[NR]=$1} END {print (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }

# bench_workspace [FOLDER]: a work folder below FOLDER (default /var/tmp),
# removed at the end, holding the program's settings, logs and history;
# cold drops the page cache (as root; otherwise it only syncs); ms times a
# command in milliseconds, timed does so after cold.
bench_workspace() {
  work=$(mktemp -d "${1:-/var/tmp}/fotoferry-bench-XXXXXX")
  trap 'rm -rf "$work"' EXIT
  export XDG_STATE_HOME=$work/state XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data
  if [ "$(id -u)" -eq 0 ]; then
    cold() { sync; echo 3 > /proc/sys/vm/drop_caches; }
    echo "working at $work, cold cache before every timing"
  else
    cold() { sync; }
    echo "working at $work; not root, so the page cache cannot be dropped (warm runs)"
  fi
}
ms() { local t0 t1; t0=$(date +%s%N); "$@" >/dev/null; t1=$(date +%s%N); echo $(( (t1 - t0) / 1000000 )); }
timed() { cold; ms "$@"; }

# card_workspace NAME: for a card that reads like a real one (as root, reads
# throttled through cgroup v1's $throttle): a work folder below /var/tmp and
# the card's mount point $card in it. Set loop and majmin ("MAJ:MIN" of the
# loop device) once made; on exit the throttle is lifted, the card unmounted,
# the loop device detached and the folder removed.
throttle=/sys/fs/cgroup/blkio/blkio.throttle.read_bps_device
card_workspace() {
  work=$(mktemp -d "/var/tmp/fotoferry-$1-XXXXXX")
  card=$work/card loop="" majmin=""
  mkdir -p "$card"
  trap card_cleanup EXIT
}
card_cleanup() {
  [ -n "$majmin" ] && echo "$majmin 0" >"$throttle" 2>/dev/null || true
  mountpoint -q "$card" && umount "$card" || true
  [ -n "$loop" ] && losetup -d "$loop" 2>/dev/null || true
  rm -rf "$work"
}
