// libzip for the commands that need it (-a and -v), loaded when one of them runs: the other commands
// start without it (libzip brings libcrypto, libbz2 and libz along, about a millisecond per start).
#pragma once

#include <zip.h>

#include <string>

namespace pkzip {

// The libzip calls pkzip makes.
#define PKZIP_LIBZIP_CALLS(X)                                                                      \
  X(zip_open) X(zip_close) X(zip_discard) X(zip_get_error) X(zip_error_code_zip) X(zip_strerror)   \
  X(zip_register_cancel_callback_with_state) X(zip_error_init) X(zip_error_init_with_code)         \
  X(zip_error_fini) X(zip_error_strerror) X(zip_get_archive_comment) X(zip_get_num_entries)        \
  X(zip_stat_index) X(zip_source_file_create) X(zip_source_free) X(zip_file_add)                   \
  X(zip_set_file_compression) X(zip_file_set_dostime) X(zip_file_set_external_attributes)          \
  X(zip_fopen_index) X(zip_fread) X(zip_fclose)

struct Libzip {
#define PKZIP_LIBZIP_POINTER(name) decltype(&::name) name = nullptr;
  PKZIP_LIBZIP_CALLS(PKZIP_LIBZIP_POINTER)
#undef PKZIP_LIBZIP_POINTER
};

// Loads libzip once; null, with a message written ("could not work": 4 for the caller), when the
// library or one of its calls is missing.
const Libzip* LoadLibzip();
// libzip's text for an error code.
std::string LibzipText(const Libzip& lz, int code);
// libzip's cancel callback: asks libzip to stop (and remove its own temporary file) once a signal came.
int CancelOnSignal(zip_t* archive, void* unused);

}  // namespace pkzip
