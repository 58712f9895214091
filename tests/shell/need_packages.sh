# Sourced by the shell tests that use Debian's packages: need_packages NAME... installs those
# that are missing, and ends the test with status 77 (skipped) when it cannot.
need_packages() {
  missing=
  for p in "$@"; do
    dpkg-query -W -f '${Status}' "$p" 2>/dev/null | grep -q 'ok installed' || missing="$missing $p"
  done
  [ -z "$missing" ] && return 0
  if ! { apt-get update -qq -o DPkg::Lock::Timeout=300 &&
         DEBIAN_FRONTEND=noninteractive apt-get install -y -qq -o DPkg::Lock::Timeout=300 \
           $missing; } > /dev/null 2>&1; then
    echo "SKIP: cannot install$missing"
    exit 77
  fi
}
