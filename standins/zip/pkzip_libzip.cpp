// pkzip-libzip: the part of the pkzip stand-in that works through libzip, -v (the verbose listing).
// pkzip becomes this program for that command; it takes pkzip's command lines and gives pkzip's exit
// codes (listed in pkzip.cpp), and refuses the other commands as pkzip's usage.
#include "pkzip_libzip.h"

#include <string>
#include <vector>

#include "pkzip.h"
#include "platform_services.h"

namespace pkzip {

std::string LibzipText(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

}  // namespace pkzip

int main(int argc, char** argv) {
  dos::AnswerInfoOption(argc, argv, {pkzip::kBanner, pkzip::kUsage, pkzip::kLinuxSection});
  std::vector<std::string> args;
  if (!pkzip::StartUp(argc, argv, args)) return pkzip::kNoMemory;
  switch (pkzip::CommandOf(args)) {
    case pkzip::Command::List: return pkzip::EndWith(pkzip::ListArchive(args[1]));
    default: break;
  }
  return pkzip::EndWith(pkzip::ShowUsage());
}
