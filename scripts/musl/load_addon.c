// Loads a Node-API add-on built for musl through musl's own dynamic loader, where no musl
// Node.js is at hand. The napi_* functions that the add-on imports come from stubs generated
// beside this file's build, each of which stops the process if called: loading must call none.
// Loading resolves every other symbol against musl, applies the relocations, sets up the
// thread-local storage and runs the constructors; then the entry point is looked up.
#include <dlfcn.h>
#include <stdio.h>

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s ADDON\n", argv[0]);
    return 2;
  }
  void* addon = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (addon == NULL) {
    fprintf(stderr, "%s\n", dlerror());
    return 1;
  }
  if (dlsym(addon, "napi_register_module_v1") == NULL) {
    fprintf(stderr, "%s\n", dlerror());
    return 1;
  }
  printf("%s: loaded, napi_register_module_v1 found\n", argv[1]);
  return 0;
}
