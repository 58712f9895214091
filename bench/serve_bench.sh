#!/bin/sh
# roqdic serve against yaskkserv under load, on loopback, on the same dictionary: SKK-JISYO.L
# imported and built, and the same dictionary exported for yaskkserv. Each server runs on the
# same four CPUs (SERVER_CPUS, default 0-3), skk_load on four others (LOAD_CPUS, default 4-7),
# with 1, 16 and 256 connections for SECONDS each (default 3). Prints the table; on a machine
# with eight CPUs or more also judges it: roqdic serve must answer at least twice as many
# lookups a second as yaskkserv at 16 and 256 connections and no fewer at 1, with a lower p99 at
# each. Exits 1 when it does not.
#
# Usage: bench/serve_bench.sh BUILD_DIR   (needs Debian's skkdic and yaskkserv)
set -eu
build=${1:-build}
seconds=${SECONDS_EACH:-3}
server_cpus=${SERVER_CPUS:-0-3}
load_cpus=${LOAD_CPUS:-4-7}
for p in skkdic yaskkserv; do
  dpkg-query -W -f '${Status}' "$p" 2>/dev/null | grep -q 'ok installed' ||
    { echo "serve_bench: needs the Debian package $p (apt-get install $p)"; exit 2; }
done

tmp=$(mktemp -d "${TMPDIR:-/tmp}/serve-bench.XXXXXX")
pids=
trap 'for p in $pids; do kill "$p" 2> /dev/null || true; done; rm -rf "$tmp"' EXIT

"$build/roqdic" -e shift_jis import /usr/share/skk/SKK-JISYO.L -o "$tmp/L.txt" 2> /dev/null
"$build/dicmake" "$tmp/L.txt" "$tmp/L.dic" > /dev/null
"$build/roqdic" export --skip "$tmp/L.dic" -o "$tmp/L.jisyo" 2> /dev/null
yaskkserv_make_dictionary "$tmp/L.jisyo" "$tmp/L.yaskkserv" > /dev/null
# The keys in a fixed shuffled order: nine readings of ten, and one key of ten found nowhere.
LC_ALL=C sed -n 's/^\([^;][^ ]*\) \/.*/\1/p' "$tmp/L.jisyo" |
  awk 'BEGIN { srand(1) } { print rand() "\t" $0; if (NR % 9 == 0) print rand() "\tnokey" NR }' |
  sort -k1,1 | cut -f 2- > "$tmp/keys"

taskset -c "$server_cpus" "$build/roqdic" serve --listen 127.0.0.1:0 --max-connections 1024 \
  "$tmp/L.dic" 2> "$tmp/serve.log" &
pids="$pids $!"
yport=$(( 20000 + $$ % 20000 ))
taskset -c "$server_cpus" yaskkserv_normal -f -a 127.0.0.1 -p "$yport" -m 1024 "$tmp/L.yaskkserv" \
  > /dev/null 2>&1 &
pids="$pids $!"
sleep 1
rport=$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$tmp/serve.log")
[ -n "$rport" ] || { echo "serve_bench: roqdic serve does not listen"; cat "$tmp/serve.log"; exit 1; }

load() {  # PORT CONNECTIONS: "answers/s p50 p99 connections-never-answered"
  taskset -c "$load_cpus" "$build/skk_load" "$1" "$2" "$seconds" "$tmp/keys" 4 |
    sed -n 's/.*: \([0-9]*\) answers\/s, p50 \([0-9]*\) us, p99 \([0-9]*\) us, p99.9 [0-9]* us, \([0-9]*\) never.*/\1 \2 \3 \4/p'
}
# A short run of each first: the dictionaries in memory, the lookup tables made.
load "$rport" 16 > /dev/null
load "$yport" 16 > /dev/null

cpus=$(nproc)
echo "SKK-JISYO.L, $(wc -l < "$tmp/keys") keys; servers on CPUs $server_cpus, load on $load_cpus; $seconds s each"
printf '%-12s %11s %7s %7s %7s %12s %7s %7s %7s %7s\n' connections "roqdic/s" "p50 us" "p99 us" \
  unanswered "yaskkserv/s" "p50 us" "p99 us" unanswered ratio
verdict=0
for n in 1 16 256; do
  set -- $(load "$rport" "$n") $(load "$yport" "$n")
  [ $# -eq 8 ] || { echo "serve_bench: a run failed at $n connections"; exit 1; }
  ratio=$(awk -v a="$1" -v b="$5" 'BEGIN { printf "%.2f", a / b }')
  printf '%-12s %11s %7s %7s %7s %12s %7s %7s %7s %7s\n' "$n" "$1" "$2" "$3" "$4" "$5" "$6" "$7" "$8" "${ratio}x"
  want=2; [ "$n" -eq 1 ] && want=1
  if [ "$cpus" -ge 8 ]; then
    awk -v r="$ratio" -v w="$want" 'BEGIN { exit !(r >= w) }' ||
      { echo "  below the target: ${want}x yaskkserv's answers a second"; verdict=1; }
    [ "$3" -lt "$7" ] || { echo "  p99 not below yaskkserv's"; verdict=1; }
  fi
done
[ "$cpus" -ge 8 ] || echo "fewer than 8 CPUs ($cpus): figures only, nothing judged"
exit $verdict
