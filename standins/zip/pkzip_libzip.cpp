// libzip loaded on demand, by the name the build linked against (its shared-object name).
#include "pkzip_libzip.h"

#include <dlfcn.h>

#include "pkzip.h"

#ifndef PKZIP_LIBZIP_SONAME
#define PKZIP_LIBZIP_SONAME "libzip.so"
#endif

namespace pkzip {

namespace {

// ---- Texts ----------------------------------------------------------------------------------------
const char* const kNoLibzip = "libzip cannot be loaded, the work could not be done: ";

}  // namespace

const Libzip* LoadLibzip() {
  static Libzip lz;
  static bool loaded = false;
  if (loaded) return &lz;
  void* library = dlopen(PKZIP_LIBZIP_SONAME, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* why = dlerror();
    Say(kNoLibzip + std::string(why ? why : PKZIP_LIBZIP_SONAME));
    return nullptr;
  }
#define PKZIP_LIBZIP_FIND(name)                                                \
  lz.name = reinterpret_cast<decltype(&::name)>(dlsym(library, #name));         \
  if (lz.name == nullptr) {                                                     \
    Say(kNoLibzip + std::string(PKZIP_LIBZIP_SONAME) + " has no " #name);      \
    return nullptr;                                                             \
  }
  PKZIP_LIBZIP_CALLS(PKZIP_LIBZIP_FIND)
#undef PKZIP_LIBZIP_FIND
  loaded = true;
  return &lz;
}

std::string LibzipText(const Libzip& lz, int code) {
  zip_error_t error;
  lz.zip_error_init_with_code(&error, code);
  std::string text = lz.zip_error_strerror(&error);
  lz.zip_error_fini(&error);
  return text;
}

int CancelOnSignal(zip_t*, void*) { return zipstand::PendingSignal() != 0 ? 1 : 0; }

}  // namespace pkzip
