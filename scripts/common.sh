# Shared by scripts/test, scripts/demo and .ci/run: installs what a fresh
# Debian 12 machine lacks, and knows the build folders.
set -euo pipefail

TAVEL_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
TAVEL_JOBS="${TAVEL_JOBS:-$(nproc)}"

TAVEL_PACKAGES=(build-essential cmake ninja-build libgtest-dev libgmock-dev libbenchmark-dev
  libpcre3-dev libb64-dev libexpat1-dev clang-14 libclang-rt-14-dev util-linux pkg-config)

tavel_install_missing() {
  local missing=()
  local p
  for p in "${TAVEL_PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$p")
    fi
  done
  [ "${#missing[@]}" -gt 0 ] || return 0
  # Named first, so that a user without root can have them installed.
  echo "These Debian packages are missing: ${missing[*]}"
  echo "They install with: apt-get install --no-install-recommends ${missing[*]}"
  local sudo=""
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null; then
      echo "Installing needs root and sudo is not here: have them installed, then run this again." >&2
      exit 1
    fi
    echo "Asking sudo to install them."
    sudo="sudo"
  fi
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
}

# Configures and builds one preset of the tree: its build preset picks the
# targets (the ThreadSanitizer build only what its tests run, the library
# build only what is installed).
tavel_build() {
  local preset="$1"
  (cd "$TAVEL_ROOT" && cmake --preset "$preset" && cmake --build --preset "$preset" -j "$TAVEL_JOBS")
}

# ThreadSanitizer cannot map its shadow under some address-space layouts;
# running without randomisation avoids that where the kernel allows it.
tavel_tsan_prefix() {
  if setarch "$(uname -m)" -R true 2>/dev/null; then
    echo "setarch $(uname -m) -R"
  fi
}
