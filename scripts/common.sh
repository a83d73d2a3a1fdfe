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
  if [ "${#missing[@]}" -gt 0 ]; then
    echo "installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
  fi
}

# Builds one CMake preset of the tree.
tavel_build() {
  local preset="$1"
  cmake -S "$TAVEL_ROOT" --preset "$preset"
  cmake --build "$TAVEL_ROOT/build/$preset" -j "$TAVEL_JOBS"
}

# ThreadSanitizer cannot map its shadow under some address-space layouts;
# running without randomisation avoids that where the kernel allows it.
tavel_tsan_prefix() {
  if setarch "$(uname -m)" -R true 2>/dev/null; then
    echo "setarch $(uname -m) -R"
  fi
}
