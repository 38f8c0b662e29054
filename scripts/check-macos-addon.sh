#!/usr/bin/env bash
# Checks a macOS add-on as a file, since no macOS is at hand to load it:
#   check-macos-addon.sh <file.node> <x64|arm64> [<its CMake build tree>]
# A 64-bit Mach-O bundle for the machine, for macOS 11 or older; napi_register_module_v1 its one
# export; /usr/lib/libSystem.B.dylib (or the system's libc++) the only libraries it links; every
# symbol it imports bound to libSystem except the Node-API functions, which the node process that
# loads it provides (-undefined dynamic_lookup); on arm64 an ad-hoc code signature, without which
# macOS refuses to map the code; on x64, given the build tree, AVX instructions only from the AVX2
# and AVX-512 kernels (Zig's baseline for macOS must stay plain x86-64). With Debian's LLVM tools
# (package llvm).
set -euo pipefail
file=$1 arch=$2 tree=${3:-}
fail() {
  echo "check-macos-addon: $file: $*" >&2
  exit 1
}
tool() {  # the first of llvm-<name>, llvm-<name>-<version> on the PATH
  compgen -c "llvm-$1" | grep -E "^llvm-$1(-[0-9]+)?$" | sort -V | tail -n 1
}
objdump=$(tool objdump) nm=$(tool nm)
[ -n "$objdump" ] && [ -n "$nm" ] || fail "needs llvm-objdump and llvm-nm (Debian, Ubuntu: apt-get install llvm)"
declare -A cpu=([x64]=X86_64 [arm64]=ARM64)

header=$("$objdump" --macho --private-header "$file" | awk '$1 == "MH_MAGIC_64" { print $2, $5 }')
[ "$header" = "${cpu[$arch]} BUNDLE" ] || fail "is '$header', not a 64-bit Mach-O bundle for ${cpu[$arch]}"

commands=$("$objdump" --macho --private-headers "$file")
minos=$(awk '$1 == "minos" { print $2; exit }' <<< "$commands")
[ "$minos" = 11.0 ] || fail "needs macOS $minos, not 11.0"
if [ "$arch" = arm64 ]; then
  grep -q 'cmd LC_CODE_SIGNATURE$' <<< "$commands" || fail "has no code signature"
fi

exported=$("$nm" -gU "$file" | awk '{ print $3 }' | tr '\n' ' ')
[ "$exported" = "_napi_register_module_v1 " ] || fail "exports $exported"

libraries=$("$objdump" --macho --dylibs-used "$file" | tail -n +2 | awk '{ print $1 }' |
  grep -vxE '/usr/lib/libSystem\.B\.dylib|/usr/lib/libc\+\+\.1\.dylib' || true)
[ -z "$libraries" ] || fail "links $(tr '\n' ' ' <<< "$libraries")"

# nm -m tells each imported symbol's library, or "dynamically looked up" for those left to the
# process.
looked_up=$("$nm" -m "$file" | sed -n 's/.*(undefined) external \([^ ]*\) (dynamically looked up)$/\1/p')
[ -n "$looked_up" ] || fail "imports no Node-API function"
others=$(grep -v '^_napi_' <<< "$looked_up" || true)
[ -z "$others" ] || fail "leaves these to the process, which has no definition: $(tr '\n' ' ' <<< "$others")"
unbound=$("$nm" -m "$file" | grep '(undefined)' | grep -v '(dynamically looked up)$' | grep -v '(from libSystem)$' || true)
[ -z "$unbound" ] || fail "imports from elsewhere: $unbound"
if [ "$arch" = x64 ] && [ -n "$tree" ]; then
  vex_count() {  # VEX-encoded instructions (AVX and later) in an object's disassembly
    "$objdump" -d --no-show-raw-insn "$1" | awk -F'\t' 'NF >= 2 && $2 ~ /^v/ { n++ } END { print n + 0 }'
  }
  in_addon=$(vex_count "$file") in_kernels=0
  for kernel in lagrange/degree7_avx2 sinc/sinc_avx2 sinc/sinc_avx512; do
    in_kernels=$((in_kernels + $(vex_count "$tree/native/engine/CMakeFiles/ostrel_engine.dir/$kernel.cc.o")))
  done
  [ "$in_addon" = "$in_kernels" ] || fail "$in_addon AVX instructions, $in_kernels of them from the AVX2 and AVX-512 kernels"
fi
echo "check-macos-addon: $file: Mach-O bundle for ${cpu[$arch]}, macOS 11.0, one export, libSystem and $(wc -l <<< "$looked_up") Node-API imports"
