#!/usr/bin/env bash
# Runs every fuzz target for a while and fails on any finding.
#
# Usage: fuzz/run.sh [SECONDS [BUILD_DIR]]
#   SECONDS    how long each target runs (default 30)
#   BUILD_DIR  where the fuzz preset built the targets (default build-fuzz)
# Environment:
#   FUZZ_JOBS     parallel fuzzing processes per target (default 1); with more than one, each
#                 runs for SECONDS, so a target gets FUZZ_JOBS x SECONDS of fuzzing
#   FUZZ_TARGETS  the targets to run, separated by spaces (default all thirteen)
#
# Build first: cmake --preset fuzz && cmake --build --preset fuzz -j
#
# Each target starts from its seeds in fuzz/corpus/<target>/ and from what earlier runs in the
# same build directory added to BUILD_DIR/fuzz-run/<target>/corpus/. A crash, a sanitizer
# report, a leak, a timeout (an input that takes over 10 s) or a memory blow-up is a finding: its
# input is saved in BUILD_DIR/fuzz-run/<target>/ and the script exits 1.
set -uo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
seconds="${1:-30}"
build_dir="$(cd "$here/.." && realpath -m "${2:-build-fuzz}")"
jobs="${FUZZ_JOBS:-1}"

declare -A dicts=(
  [fuzz_build_main]=text.dict
  [fuzz_build_single_kanji]=text.dict
  [fuzz_dump_main]=dictionary.dict
  [fuzz_dump_single_kanji]=dictionary.dict
  [fuzz_reader]=dictionary.dict
  [fuzz_check]=text.dict
  [fuzz_sort]=text.dict
  [fuzz_import_skk]=word_list.dict
  [fuzz_import_mecab]=word_list.dict
  [fuzz_import_mozc]=word_list.dict
  [fuzz_import_text]=word_list.dict
  [fuzz_codec]=codec.dict
  [fuzz_skk_protocol]=skk_protocol.dict
)
# Longest input. A dictionary's slots may all lead to one group, so its text can be a hundred
# times its size: shorter dictionaries keep the runs quick and still hold the longest blocks.
declare -A max_lens=(
  [fuzz_build_main]=4096
  [fuzz_build_single_kanji]=4096
  [fuzz_dump_main]=2048
  [fuzz_dump_single_kanji]=2048
  [fuzz_reader]=2048
  [fuzz_check]=4096
  [fuzz_sort]=4096
  [fuzz_import_skk]=4096
  [fuzz_import_mecab]=4096
  [fuzz_import_mozc]=4096
  [fuzz_import_text]=4096
  [fuzz_codec]=1024
  [fuzz_skk_protocol]=1024
)
all_targets="fuzz_build_main fuzz_build_single_kanji fuzz_dump_main fuzz_dump_single_kanji"
all_targets+=" fuzz_reader fuzz_check fuzz_sort fuzz_codec"
all_targets+=" fuzz_import_skk fuzz_import_mecab fuzz_import_mozc fuzz_import_text"
all_targets+=" fuzz_skk_protocol"
read -r -a targets <<< "${FUZZ_TARGETS:-$all_targets}"

status=0
for target in "${targets[@]}"; do
  exe="$build_dir/fuzz/$target"
  if [[ ! -x "$exe" ]]; then
    echo "$target: not built in $build_dir (cmake --preset fuzz && cmake --build --preset fuzz -j)"
    status=1
    continue
  fi
  work="$build_dir/fuzz-run/$target"
  mkdir -p "$work/corpus"
  rm -f "$work"/fuzz-*.log "$work/run.log"

  options=(
    -max_total_time="$seconds"
    -timeout=10
    -rss_limit_mb=2048
    -max_len="${max_lens[$target]}"
    -print_final_stats=1
    -dict="$here/${dicts[$target]}"
    -artifact_prefix="$work/"
  )
  if (( jobs > 1 )); then options+=(-jobs="$jobs" -workers="$jobs"); fi

  # Runs in $work, where the parallel jobs leave their logs fuzz-N.log. A small quarantine keeps
  # the recent frees of a run for use-after-free reports without holding on to every old buffer.
  (cd "$work" && ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:quarantine_size_mb=16}" \
     "$exe" "${options[@]}" "$work/corpus" "$here/corpus/$target" > "$work/run.log" 2>&1)
  code=$?

  # With parallel jobs the main log repeats each job's log when the job ends: count those once.
  logs=("$work/run.log")
  if (( jobs > 1 )); then logs=("$work"/fuzz-*.log); fi
  executions=$(cat "${logs[@]}" 2>/dev/null |
               sed -n 's/^stat::number_of_executed_units: *//p' | awk '{s += $1} END {print s + 0}')
  findings=$(find "$work" -maxdepth 1 -type f \
               \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) |
             sort)
  if (( code != 0 )) || [[ -n "$findings" ]]; then
    echo "$target: FINDING after $executions executions (exit $code)"
    for f in $findings; do echo "  input: $f"; done
    tail -n 40 "$work/run.log" "$work"/fuzz-*.log 2>/dev/null | grep -v '^#' | tail -n 60
    status=1
  else
    echo "$target: $executions executions in ${seconds} s x $jobs, no finding"
  fi
done
exit $status
