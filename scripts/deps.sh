# Shared by scripts/run, scripts/test and .ci/run: the Debian packages the
# build needs, and a check that installs them (as root) or names the command.
KORU_PACKAGES="g++ cmake ninja-build pkg-config libncurses-dev libgtest-dev libbenchmark-dev libsqlite3-dev tmux"

koru_ensure_packages() {
  local missing=""
  for p in $KORU_PACKAGES; do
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
