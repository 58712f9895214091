#!/bin/sh
# The four converters and roqdic check start no thread, on small texts and texts of many chunks,
# texts with notices and errors, to and from files and pipes: strace sees no clone in any run.
# Usage: one_thread_test.sh DICMAKE DICDUMP SKJMAKE SKJDUMP ROQDIC
# Exits 77 (skipped) where strace is missing and cannot be installed, or cannot trace here.
set -eu
dicmake=$1 dicdump=$2 skjmake=$3 skjdump=$4 roqdic=$5

if ! command -v strace > /dev/null 2>&1; then
  if [ "$(id -u)" = 0 ] && command -v apt-get > /dev/null 2>&1; then
    { apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends \
        strace; } > /dev/null 2>&1 || true
  fi
  if ! command -v strace > /dev/null 2>&1; then
    echo "one_thread_test: skipped: no strace, and it could not be installed"
    exit 77
  fi
fi
if ! strace -f -o /dev/null true > /dev/null 2>&1; then
  echo "one_thread_test: skipped: strace cannot trace a process here"
  exit 77
fi
# The leak checker of a sanitized build stops the world at exit from a task of its own.
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
export ASAN_OPTIONS

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# About 3 MB of entries of one reading after another, in kana order: many chunks of text, and a
# dictionary of many buffers.
awk 'BEGIN {
  for (i = 0; i < 120000; i++) {
    a = 160 + int(i / 1500) % 80; b = 160 + int(i / 20) % 75; c = 160 + i % 20
    printf "\202%c\202%c\202%c \210\237%d\r\n", a, b, c, i % 7
  }
}' > "$work/main.txt"
awk 'BEGIN {
  for (i = 0; i < 120000; i++) {
    a = 160 + int(i / 1500) % 80; b = 160 + int(i / 20) % 75; c = 160 + i % 20
    printf "\202%c\202%c\202%c \210\237\r\n", a, b, c
  }
}' > "$work/kanji.txt"
# Notices on the way (a final small tsu, a split group, a repeated reading, a word that is not
# one kanji), then a line that stops the builders.
{
  head -c 200000 "$work/main.txt"
  printf '\202\240\202\301 \210\237\r\n\202\240 \210\237\r\n\202\240 \210\237\210\240\r\n'
  printf '\202\240\202\242 \210\237\r\n\202\240\202\242 \210\237\r\nA \210\237\r\n'
} > "$work/faulty.txt"
printf '\202\240 \210\237\r\n' > "$work/small.txt"

"$dicmake" "$work/main.txt" "$work/main.dic" > /dev/null
"$skjmake" "$work/kanji.txt" "$work/kanji.dic" > /dev/null
"$dicmake" "$work/small.txt" "$work/small.dic" > /dev/null
head -c 100000 "$work/main.dic" > "$work/cut.dic"

failures=0
runs=0
# traced WANTED_STATUS STDIN COMMAND...: the command under strace, its standard output to a file
# (or, with STDOUT=pipe, through a pipe), its standard input from STDIN (a file, or "pipe:FILE"
# for FILE through a pipe).
traced() {
  want=$1 in=$2
  shift 2
  runs=$((runs + 1))
  log="$work/trace.$runs"
  status=0
  case $in in
    pipe:*)
      if [ "${STDOUT:-file}" = pipe ]; then
        cat "${in#pipe:}" | { strace -f -qq -e trace=clone,clone3,fork,vfork -o "$log" "$@" ||
          echo $? > "$work/status"; } | cat > "$work/out"
      else
        cat "${in#pipe:}" | { strace -f -qq -e trace=clone,clone3,fork,vfork -o "$log" "$@" \
          > "$work/out" || echo $? > "$work/status"; }
      fi ;;
    *)
      if [ "${STDOUT:-file}" = pipe ]; then
        { strace -f -qq -e trace=clone,clone3,fork,vfork -o "$log" "$@" < "$in" ||
          echo $? > "$work/status"; } | cat > "$work/out"
      else
        strace -f -qq -e trace=clone,clone3,fork,vfork -o "$log" "$@" < "$in" > "$work/out" ||
          echo $? > "$work/status"
      fi ;;
  esac
  if [ -f "$work/status" ]; then
    status=$(cat "$work/status")
    rm -f "$work/status"
  fi
  if [ "$status" != "$want" ]; then
    echo "FAILED (status $status, not $want): $*"
    failures=$((failures + 1))
  fi
  if grep -E 'clone|fork' "$log" > /dev/null; then
    echo "FAILED (started a thread or process): $*"
    grep -E 'clone|fork' "$log" | head -3
    failures=$((failures + 1))
  fi
}

for stdout in file pipe; do
  STDOUT=$stdout
  for text in main small faulty; do
    want=0
    [ "$text" = faulty ] && want=1
    traced $want /dev/null "$dicmake" "$work/$text.txt" "$work/out.dic"
    traced $want /dev/null "$dicmake" "$work/$text.txt" -
    traced $want "pipe:$work/$text.txt" "$dicmake" - "$work/out.dic"
    traced $want /dev/null "$roqdic" check "$work/$text.txt"
    traced $want "pipe:$work/$text.txt" "$roqdic" check -
  done
  traced 0 /dev/null "$skjmake" "$work/kanji.txt" "$work/out.dic"
  traced 0 /dev/null "$skjmake" "$work/kanji.txt" -
  traced 0 "pipe:$work/kanji.txt" "$skjmake" - "$work/out.dic"
  traced 0 /dev/null "$roqdic" check --single-kanji "$work/kanji.txt"
  traced 1 /dev/null "$roqdic" check --single-kanji "$work/faulty.txt"
  for dict in main small; do
    traced 0 /dev/null "$dicdump" "$work/$dict.dic" "$work/out.txt"
    traced 0 /dev/null "$dicdump" "$work/$dict.dic" -
  done
  traced 1 /dev/null "$dicdump" "$work/cut.dic" "$work/out.txt"
  traced 0 /dev/null "$skjdump" "$work/kanji.dic" "$work/out.txt"
  traced 0 /dev/null "$skjdump" "$work/kanji.dic" -
  traced 1 /dev/null "$dicmake" "$work/missing.txt" "$work/out.dic"
done

if [ "$failures" -gt 0 ]; then
  echo "one_thread_test: $failures of $runs runs failed"
  exit 1
fi
echo "one_thread_test: ok, $runs runs without a thread"
