# Shared by scripts/run, scripts/test and .ci/run: the Debian packages the
# program needs, and a check that installs them (as root) or names the
# command. Building and running need only KORU_RUN_PACKAGES; the tests and
# benchmarks need KORU_TEST_PACKAGES on top.
KORU_RUN_PACKAGES="g++ cmake ninja-build pkg-config libncurses-dev libcairo2-dev libfreetype-dev libfontconfig-dev fonts-dejavu-core libcli11-dev"
KORU_TEST_PACKAGES="libgtest-dev libbenchmark-dev libsqlite3-dev tmux poppler-utils enscript ghostscript hledger sqlite3 clang-tidy"

# koru_ensure_packages [run|test]: "run" (the default) checks the packages
# for building and running, "test" those and the test packages.
koru_ensure_packages() {
  local wanted="$KORU_RUN_PACKAGES"
  [ "${1:-run}" = test ] && wanted="$wanted $KORU_TEST_PACKAGES"
  local missing=""
  for p in $wanted; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
  done
  [ -z "$missing" ] && return 0
  if [ "$(id -u)" = 0 ]; then
    echo "Installing:$missing"
    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $missing
  else
    echo "Missing packages. Run:"
    echo "  sudo apt-get install -y$missing"
    return 1
  fi
}
