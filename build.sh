#!/usr/bin/env bash
# Set-up, build and run for a fresh Debian 12 machine.
#   ./build.sh play   install what is missing, build, make the demo data and start the game
#                     (in a window; --fullscreen for the whole screen, --d3d for CRF-D3D)
#   ./build.sh test   install what is missing, build (optimised, sanitised, fuzzing) and run every test
set -euo pipefail
cd "$(dirname "$0")"
root=$(pwd)
jobs=$(nproc)

# Debian packages the build, the tests and the game need.
packages=(cmake ninja-build g++ clang libclang-rt-14-dev libgtest-dev libgmock-dev libbenchmark-dev pkg-config
          libsdl2-dev libegl-dev libgl-dev libgl1-mesa-dri libfluidsynth-dev fluid-soundfont-gm
          python3 python3-pil python3-mido imagemagick sox xvfb xdotool x11-utils)

install_missing() {
  local missing=()
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo=sudo
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
}

build() {  # preset
  cmake --preset "$1" >/dev/null
  cmake --build --preset "$1" -j "$jobs"
}

run_fuzzers() {
  local dir=build/fuzz seconds=${CRF_FUZZ_SECONDS:-20} failed=0
  mkdir -p "$dir/runs"
  local targets=()
  for f in "$dir"/fuzz_*; do [ -x "$f" ] && targets+=("$(basename "$f" | sed 's/^fuzz_//')"); done
  [ ${#targets[@]} -eq 0 ] && { echo "no fuzz targets"; return 0; }
  for t in "${targets[@]}"; do
    rm -rf "$dir/runs/$t"; mkdir -p "$dir/runs/$t/corpus" "$dir/runs/$t/artifacts"
    if [ -x "$dir/seeds_$t" ]; then "$dir/seeds_$t" "$dir/runs/$t/corpus" >/dev/null; fi
  done
  printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} sh -c \
    "'$dir/fuzz_{}' -max_total_time=$seconds -rss_limit_mb=2048 -timeout=10 -print_final_stats=0 \
       -artifact_prefix='$dir/runs/{}/artifacts/' '$dir/runs/{}/corpus' >'$dir/runs/{}/log' 2>&1 \
       && echo 'fuzz {}: ok' || { echo 'fuzz {}: FAILED'; tail -n 40 '$dir/runs/{}/log'; exit 1; }" || failed=1
  return $failed
}

case "${1:-}" in
  play)
    # ./build.sh play [--d3d] [--fullscreen] [game options]: windowed unless asked otherwise.
    program=crf-soft
    windowed=-windowed
    options=()
    for a in "${@:2}"; do
      case "$a" in
        --d3d) program=CRF-D3D ;;
        --fullscreen) windowed= ;;
        *) options+=("$a") ;;
      esac
    done
    install_missing
    build release
    bash tools/demo_data.sh build/release
    cd build/release/data
    exec "$root/build/release/game/$program" ${windowed:+"$windowed"} "${options[@]}"
    ;;
  test)
    install_missing
    build release
    build asan
    build fuzz
    export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:halt_on_error=1
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    status=0
    ctest --preset release -j "$jobs" || status=1
    ctest --preset asan -j "$jobs" || status=1
    run_fuzzers || status=1
    if [ $status -eq 0 ]; then echo "All tests passed."; else echo "Some tests FAILED."; fi
    exit $status
    ;;
  *)
    echo "usage: $0 play|test" >&2
    exit 2
    ;;
esac
