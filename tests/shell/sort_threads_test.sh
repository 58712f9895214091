#!/bin/sh
# roqdic sort sorts on as many threads as the CPUs it may run on: on one CPU (taskset) strace
# sees no thread started, on two it sees some, and the sorted text is the same.
# Usage: sort_threads_test.sh ROQDIC
# Exits 77 (skipped) where strace or taskset is missing, or cannot do its work here.
set -eu
roqdic=$1

for tool in strace taskset; do
  if ! command -v "$tool" > /dev/null 2>&1; then
    echo "sort_threads_test: skipped: no $tool"
    exit 77
  fi
done
if ! strace -f -o /dev/null true > /dev/null 2>&1 || ! taskset -c 0 true > /dev/null 2>&1; then
  echo "sort_threads_test: skipped: strace or taskset cannot work here"
  exit 77
fi
# The leak checker of a sanitized build stops the world at exit from a task of its own.
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
export ASAN_OPTIONS

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Entries of 80 first kana, in an order the sort has to change.
awk 'BEGIN {
  for (i = 0; i < 60000; i++) {
    a = 160 + (i * 7) % 80; b = 160 + int(i / 80) % 75
    printf "\202%c\202%c \210\237%d\r\n", a, b, i % 7
  }
}' > "$work/text.txt"

# sorted CPUS: the sort on those CPUs; the number of threads it started.
sorted() {
  taskset -c "$1" strace -f -qq -e trace=clone,clone3 -o "$work/trace.$1" \
    "$roqdic" sort -o "$work/out.$1" "$work/text.txt"
  grep -c -E 'clone' "$work/trace.$1" || true
}

failures=0
threads=$(sorted 0)
if [ "$threads" != 0 ]; then
  echo "FAILED: on one CPU the sort started $threads threads"
  failures=$((failures + 1))
fi
if taskset -c 0,1 true > /dev/null 2>&1 && [ "$(taskset -c 0,1 nproc)" = 2 ]; then
  threads=$(sorted 0,1)
  if [ "$threads" = 0 ]; then
    echo "FAILED: on two CPUs the sort started no thread"
    failures=$((failures + 1))
  fi
  cmp "$work/out.0" "$work/out.0,1" || failures=$((failures + 1))
else
  echo "sort_threads_test: only one CPU to run on: the two-CPU run is left out"
fi
[ "$failures" = 0 ] || exit 1
echo "sort_threads_test: ok"
