#!/bin/sh
# roqdic serve with real clients and against a peer, on loopback:
#   - libskk's skk converts through it (skk -s), readings and words of the test's own that no
#     installed dictionary has, and does not without it;
#   - yaskkserv, serving the same dictionary exported with roqdic export -f skk, gives the same
#     answer byte for byte to every reading of the dictionary imported from SKK-JISYO.L and to a
#     table of keys that no reading is.
# Installs the packages when they are missing; skips (status 77) when it cannot.
#
# Usage: serve_peers_test.sh ROQDIC DICMAKE SKK_CLIENT
set -eu
roqdic=$1 dicmake=$2 client=$3

. "$(dirname "$0")/need_packages.sh"
need_packages skkdic libskk-utils yaskkserv

tmp=$(mktemp -d "${TMPDIR:-/tmp}/serve-peers.XXXXXX")
pids=
cleanup() {
  for pid in $pids; do kill "$pid" 2> /dev/null || true; done
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }

# Starts roqdic serve on a free loopback port; sets $port and $serve_pid.
serve() {
  log=$tmp/serve.log
  "$roqdic" serve --listen 127.0.0.1:0 "$@" 2> "$log" &
  serve_pid=$!
  pids="$pids $serve_pid"
  port=
  for _ in $(seq 100); do
    port=$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$log")
    [ -n "$port" ] && return 0
    kill -0 "$serve_pid" 2> /dev/null || fail "roqdic serve did not start: $(cat "$log")"
    sleep 0.1
  done
  fail "roqdic serve does not listen: $(cat "$log")"
}
stop() {
  kill -TERM "$serve_pid"
  wait "$serve_pid" || fail "roqdic serve ended with status $?: $(cat "$log")"
}

# 1. libskk through the server: the first word roqdic look gives, and nothing without it.
printf '%s\n' 'ぴよぱぴよ 秘世葉日代' 'ぴよぱぴよ 二番目' 'ぽむぷるぬ 歩無布流奴' 'もきゅもきゅ 藻久藻久' |
  sed 's/$/\r/' | iconv -f UTF-8 -t SHIFT_JIS > "$tmp/own.txt"
"$dicmake" "$tmp/own.txt" "$tmp/own.dic" > /dev/null
serve "$tmp/own.dic"
converts() { echo "$1 SPC RET" | skk -s "127.0.0.1:$2" 2> /dev/null | sed -n 's/.*"output": "\([^"]*\)".*/\1/p'; }
while IFS='|' read -r keys reading; do
  want=$("$roqdic" -e utf-8 look "$tmp/own.dic" "$reading" | head -1 | cut -d ' ' -f 2)
  [ -n "$want" ] || fail "look finds nothing for $reading"
  out=$(converts "$keys" "$port")
  [ "$out" = "$want" ] || fail "skk -s through roqdic serve gives '$out' for '$keys', not '$want'"
  echo "$keys|$reading" >> "$tmp/table"
done << EOF
P i y o p a p i y o|ぴよぱぴよ
P o m u p u r u n u|ぽむぷるぬ
M o k y u m o k y u|もきゅもきゅ
EOF
stop
# Nothing listens on the port now.
while IFS='|' read -r keys reading; do
  want=$("$roqdic" -e utf-8 look "$tmp/own.dic" "$reading" | head -1 | cut -d ' ' -f 2)
  [ "$(converts "$keys" "$port")" != "$want" ] || fail "skk converts '$keys' with no server"
done < "$tmp/table"
echo "ok: libskk converts through roqdic serve, and not without it"

# 2. The same answers as yaskkserv's, from the same dictionary.
"$roqdic" -e shift_jis import /usr/share/skk/SKK-JISYO.L -o "$tmp/L.txt" 2> /dev/null
"$dicmake" "$tmp/L.txt" "$tmp/L.dic" > /dev/null
"$roqdic" export --skip "$tmp/L.dic" -o "$tmp/L.jisyo" 2> /dev/null
yaskkserv_make_dictionary "$tmp/L.jisyo" "$tmp/L.yaskkserv" > /dev/null
# Every reading, as the export wrote it (EUC-JP).
LC_ALL=C sed -n 's/^\([^;][^ ]*\) \/.*/\1/p' "$tmp/L.jisyo" > "$tmp/keys"
readings=$(wc -l < "$tmp/keys")
[ "$readings" -gt 100000 ] || fail "only $readings readings exported"
# Keys that no reading is: okuri-ari keys, katakana, ASCII, half a kana, kana that JIS X 0208
# lacks (EUC-JIS-2004's ゔ), bytes of no character, a key of 400 bytes, the empty key, a key
# with a CR.
LC_ALL=C sed -n 's/^\([^;][^ ]*[a-z]\) \/.*/\1/p' /usr/share/skk/SKK-JISYO.L | head -200 >> "$tmp/keys"
printf '%s\n' 'アイ' 'カンジ' 'ai' 'kanji' '漢字' 'あい亜' | iconv -f UTF-8 -t EUC-JP >> "$tmp/keys"
printf '\244\n\244\364\n\377\376\n\216\261\n\n%s\n\244\242\244\244\r\n' \
  "$(head -c 400 /dev/zero | tr '\0' a)" >> "$tmp/keys"

# yaskkserv takes a port of its own choosing: on one that is taken it ends, and the next is
# tried; it counts as started once it answers (on a busy machine that may take a while).
yport=$(( 20000 + $$ % 20000 ))
ready=
for _ in 1 2 3 4 5; do
  yaskkserv_normal -f -a 127.0.0.1 -p "$yport" -m 16 "$tmp/L.yaskkserv" > /dev/null 2>&1 &
  ypid=$!
  pids="$pids $ypid"
  for _ in $(seq 100); do
    kill -0 "$ypid" 2> /dev/null || break
    if head -1 "$tmp/keys" | "$client" "$yport" > /dev/null 2>&1; then ready=1; break; fi
    sleep 0.1
  done
  [ -n "$ready" ] && break
  kill "$ypid" 2> /dev/null || true
  yport=$((yport + 1))
done
[ -n "$ready" ] || fail "yaskkserv does not start"
serve "$tmp/L.dic"
"$client" "$yport" < "$tmp/keys" > "$tmp/yaskkserv.out" || fail "asking yaskkserv"
"$client" "$port" < "$tmp/keys" > "$tmp/roqdic.out" || fail "asking roqdic serve"
if ! cmp -s "$tmp/yaskkserv.out" "$tmp/roqdic.out"; then
  paste -d '\n' "$tmp/keys" "$tmp/yaskkserv.out" "$tmp/roqdic.out" > "$tmp/side" || true
  diff "$tmp/yaskkserv.out" "$tmp/roqdic.out" | head -20 | iconv -f EUC-JP -t UTF-8 -c
  fail "roqdic serve and yaskkserv answer differently"
fi
[ "$(grep -c '^1/' "$tmp/roqdic.out")" -eq "$readings" ] || fail "not every reading is found"
stop
echo "ok: roqdic serve and yaskkserv give the same answers to $readings readings and $(( $(wc -l < "$tmp/keys") - readings )) other keys"
