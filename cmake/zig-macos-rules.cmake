# The link rule of the macOS add-on (cmake/zig-macos.cmake): scripts/macos/link-addon.sh links
# with zig and then ld64.lld, for the one export on the list among the link options.
set(CMAKE_CXX_CREATE_SHARED_MODULE
  "bash \"${OSTREL_MACOS_PROJECT_ROOT}/scripts/macos/link-addon.sh\" \"${OSTREL_ZIG}\" \"${OSTREL_LD64}\" ${OSTREL_MACOS_ARCH} ${OSTREL_MACOS_VERSION} <TARGET> <LINK_FLAGS> <OBJECTS> <LINK_LIBRARIES>")
