#!/bin/sh
# Show that the shared library exports its public interface and nothing else: every dynamic
# symbol it defines is a roq_ function of the C interface or a member of namespace roq outside
# roq::detail (no library internals, no instance of a standard template), each under the
# version node ROQDIC_1, and that it names its SONAME and needs the C++ runtime as a shared
# library.
#
# Usage: exports_test.sh LIBRARY
set -eu
library=$1
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

readelf -d "$library" | grep -q 'SONAME.*\[libroqdic\.so\.1\]' || fail "no SONAME libroqdic.so.1"
readelf -d "$library" | grep -q 'NEEDED.*\[libstdc++\.so\.6\]' || fail "the C++ runtime is not shared"

# Each under the version node ROQDIC_1, which is itself an absolute symbol.
nm -D --defined-only "$library" | awk '$2 != "A" { print $3 }' > "${TMPDIR:-/tmp}/roq-exports.$$"
symbols=$(sed 's/@@*ROQDIC_1$//' "${TMPDIR:-/tmp}/roq-exports.$$")
unversioned=$(grep -cv '@@ROQDIC_1$' "${TMPDIR:-/tmp}/roq-exports.$$" || true)
rm -f "${TMPDIR:-/tmp}/roq-exports.$$"
[ "$unversioned" -eq 0 ] || fail "$unversioned symbols outside the version node ROQDIC_1"
count=0
for symbol in $symbols; do
  count=$((count + 1))
  case $symbol in
    roq_*) continue ;;
  esac
  name=$(printf '%s\n' "$symbol" | c++filt)
  case $name in
    roq::detail::*) fail "exports an internal: $name" ;;
    roq::*) ;;
    *) fail "exports $name" ;;
  esac
done
for function in roq_dict_open roq_dict_open_memory roq_dict_close roq_dict_kind roq_dict_lookup \
                roq_dict_complete roq_dict_complete_utf8 roq_dict_reopen_if_changed \
                roq_dict_lookup_utf8 roq_strerror roq_error_text roq_version roq_version_string; do
  printf '%s\n' "$symbols" | grep -qx "$function" || fail "does not export $function"
done

[ "$failures" -eq 0 ] || exit 1
echo "exports_test: passed ($count symbols exported)"
