#!/usr/bin/env bash
# The link step of the macOS add-on (cmake/zig-macos.cmake):
#   link-addon.sh <zig> <ld64.lld> <x86_64|aarch64> <macOS version> <output> <link arguments...>
# Zig's linker exports every global of the libc++ it links and takes no list of exports, so zig
# links once into a scratch file, naming what it links (ZIG_VERBOSE_LINK), and ld64.lld links the
# same objects and archives again as a bundle whose only export is the one the list
# (-Wl,-exported_symbols_list,<file> among the arguments) names. Paths must hold no spaces: zig
# prints its link line unquoted.
set -euo pipefail
zig=$1 ld64=$2 arch=$3 version=$4 output=$5
shift 5

declare -A lld_arch=([x86_64]=x86_64 [aarch64]=arm64)
exports=()
zig_args=()
for arg in "$@"; do
  case "$arg" in
    -Wl,-exported_symbols_list,*) exports=(-exported_symbols_list "${arg#-Wl,-exported_symbols_list,}") ;;
    *) zig_args+=("$arg") ;;
  esac
done
[ ${#exports[@]} -gt 0 ] || { echo "link-addon: no -Wl,-exported_symbols_list,<file> given" >&2; exit 1; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
if ! ZIG_VERBOSE_LINK=1 "$zig" c++ -target "$arch-macos.$version" -shared "${zig_args[@]}" \
    -o "$scratch/zig.node" 2> "$scratch/log"; then
  cat "$scratch/log" >&2
  exit 1
fi
line=$(grep -m1 '^zig ld ' "$scratch/log") || { cat "$scratch/log" >&2; echo "link-addon: zig printed no link line" >&2; exit 1; }

# zig's line, less what names the output, the kind of file and libSystem, which is given as the
# stub file zig's own line resolves -lSystem to.
read -r -a zig_line <<< "${line#zig ld }"
inputs=()
for ((i = 0; i < ${#zig_line[@]}; i++)); do
  case "${zig_line[i]}" in
    -o) i=$((i + 1)) ;;
    -dynamic | -dylib | -lSystem | -lc) ;;
    *) inputs+=("${zig_line[i]}") ;;
  esac
done
libsystem="$(dirname "$zig")/lib/libc/darwin/libSystem.${version%%.*}.tbd"
[ -f "$libsystem" ] || { echo "link-addon: $libsystem is missing" >&2; exit 1; }

# -x: no local symbols in the symbol table, as the Linux prebuilds are stripped.
"$ld64" -arch "${lld_arch[$arch]}" -platform_version macos "$version" "$version" -bundle \
  -x "${exports[@]}" "${inputs[@]}" "$libsystem" -o "$output"
