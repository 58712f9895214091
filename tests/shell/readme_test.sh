#!/bin/bash
# Runs every command of the README, in order, in one bash session, in a directory laid out as a
# fresh clone with its build in build/, and holds each command's output against what the README
# shows.
#
# Usage: readme_test.sh README SOURCE_DIR BUILD_DIR
#
# What is run and what is held, all read from the README itself:
# - the fenced blocks that open with ```sh, but for one whose opening line comes right after a
#   line "<!-- not run: REASON -->" (a build of the project, a package installed as root, an
#   editor, a long fuzz run);
# - a command goes on over the next line while a line ends in |, \, && or ||;
# - the lines "# TEXT" (or a lone "#") right after a command are what it prints, standard output
#   and standard error together, CRs left out; the command's output must be exactly those lines.
#   A command shown with no such lines must end with status 0.
# The shell starts in that directory with LC_ALL=C.UTF-8 and PATH without the built tools, so a
# command that names a tool bare works only after the README has said how to reach it.
set -u

if [ "$#" -ne 3 ]; then
  echo "usage: readme_test.sh README SOURCE_DIR BUILD_DIR" >&2
  exit 2
fi
readme=$1
source_dir=$2
build_dir=$3

work=$(mktemp -d "${TMPDIR:-/tmp}/roq-readme-test.XXXXXX") || exit 2
trap 'rm -rf "$work"' EXIT
clone=$work/clone
commands=$work/commands
mkdir "$clone" "$commands"
for entry in "$source_dir"/*; do
  case ${entry##*/} in
    build | build-*) ;;
    *) ln -s "$entry" "$clone/${entry##*/}" ;;
  esac
done
ln -s "$build_dir" "$clone/build"

# commands/N: the command; commands/N.expected: what it prints, when the README shows it;
# commands/N.line: its line in the README.
awk -v dir="$commands" '
  function finish() {
    if (command != "") {
      if (expected != "") close(expected)
      expected = ""
      ++n
      printf "%s", command > (dir "/" n)
      close(dir "/" n)
      print command_line > (dir "/" n ".line")
      close(dir "/" n ".line")
      command = ""
    }
  }
  function continues(text) { return text ~ /(\||\\|&&|\|\|)[ \t]*$/ }
  /^```/ {
    if (in_block) {
      finish()
      in_block = 0
    } else if ($0 ~ /^```sh[ \t]*$/ && previous !~ /^<!-- not run: /) {
      in_block = 1
      open = 0
    }
    previous = $0
    next
  }
  { if ($0 != "") previous = $0 }
  !in_block { next }
  open {
    command = command $0 "\n"
    open = continues($0)
    next
  }
  /^#( |$)/ {
    if (n == 0 && command == "") next
    if (command != "") finish()
    text = $0
    sub(/^# ?/, "", text)
    expected = dir "/" n ".expected"
    print text > expected
    next
  }
  /^[ \t]*$/ { finish(); next }
  {
    finish()
    command = $0 "\n"
    command_line = NR
    open = continues($0)
  }
  END { finish(); print n > (dir "/count") }
' "$readme"

count=$(cat "$commands/count")
if [ "$count" -eq 0 ]; then
  echo "readme_test: no command found in $readme" >&2
  exit 1
fi

cd "$clone" || exit 2
set +u  # the README's commands are the user's
export LC_ALL=C.UTF-8
export HOME=$work/home
mkdir "$HOME"
failures=0
for n in $(seq 1 "$count"); do
  line=$(cat "$commands/$n.line")
  # shellcheck disable=SC1090
  . "$commands/$n" > "$work/output" 2>&1 < /dev/null
  status=$?
  tr -d '\r' < "$work/output" > "$work/shown"
  if [ -f "$commands/$n.expected" ]; then
    if ! cmp -s "$work/shown" "$commands/$n.expected"; then
      echo "README:$line: the output differs from what the README shows:" >&2
      sed 's/^/    /' "$commands/$n" >&2
      diff -u "$commands/$n.expected" "$work/shown" | sed 's/^/  /' >&2
      failures=$((failures + 1))
    fi
  elif [ "$status" -ne 0 ]; then
    echo "README:$line: status $status:" >&2
    sed 's/^/    /' "$commands/$n" >&2
    sed 's/^/  | /' "$work/shown" >&2
    failures=$((failures + 1))
  fi
done
wait
echo "readme_test: $count commands, $failures failed"
[ "$failures" -eq 0 ]
