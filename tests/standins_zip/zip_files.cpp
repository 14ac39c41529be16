// Archives for the ZIP stand-ins' tests, made and read with libzip.
#include "zip_files.h"

#include <stdlib.h>
#include <time.h>
#include <zip.h>

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace zipfiles {

namespace {

// libzip turns DOS times into host times in local time: in UTC the fields come back unchanged.
void UseUtc() {
  // Changes TZ for the whole process, so later local-time calls in the same test program also run
  // in UTC; tzset makes the C library take up the new value.
  setenv("TZ", "UTC", 1);
  tzset();
}

// The flags pick the form: ZIP_FL_COMPRESSED yields the packed bytes, 0 the decompressed ones. A
// member that cannot be opened gives "", and a read error ends the loop with the bytes got so far.
std::string ReadMember(zip_t* archive, zip_uint64_t index, zip_flags_t flags) {
  zip_file_t* file = zip_fopen_index(archive, index, flags);
  if (file == nullptr) return "";
  std::string bytes;
  char buffer[65536];
  zip_int64_t n;
  while ((n = zip_fread(file, buffer, sizeof buffer)) > 0) bytes.append(buffer, size_t(n));
  zip_fclose(file);
  return bytes;
}

}  // namespace

// A failed ASSERT only returns from this function, so the calling test runs on unless it checks
// for the failure.
void MakeZip(const std::string& path, const std::vector<std::pair<std::string, std::string>>& members,
             const std::string& comment, bool store) {
  UseUtc();
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(archive, nullptr) << "libzip error " << error;
  for (const auto& [name, contents] : members) {
    // The last 0 leaves ownership with the caller: libzip reads the strings only in zip_close, so
    // members must stay alive and unchanged until then.
    zip_source_t* source = zip_source_buffer(archive, contents.data(), contents.size(), 0);
    const zip_int64_t index = zip_file_add(archive, name.c_str(), source, 0);
    ASSERT_GE(index, 0);
    zip_set_file_compression(archive, zip_uint64_t(index), store ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0);
    zip_file_set_mtime(archive, zip_uint64_t(index), 1000000000, 0);
  }
  ASSERT_EQ(zip_close(archive), 0);
  if (comment.empty()) return;
  // The file now ends with an end record whose comment length is 0: put the comment there.
  std::string bytes = Bytes(path);
  ASSERT_GE(bytes.size(), 22u);
  bytes.resize(bytes.size() - 2);
  // The length is two bytes, low byte first: 300 (0x012C) becomes 2C 01. A comment can therefore
  // have at most 65535 bytes.
  bytes += char(comment.size() & 0xFF);
  bytes += char(comment.size() >> 8);
  bytes += comment;
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::vector<Member> ReadMembers(const std::string& path) {
  UseUtc();
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &error);
  if (archive == nullptr) {
    ADD_FAILURE() << "libzip cannot open " << path << ": error " << error;
    return {};
  }
  std::vector<Member> members;
  for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
    zip_stat_t st;
    zip_stat_index(archive, zip_uint64_t(i), ZIP_FL_ENC_RAW, &st);
    Member member;
    member.name = st.name;
    member.method = st.comp_method;
    member.crc = st.crc;
    member.size = st.size;
    member.packed = ReadMember(archive, zip_uint64_t(i), ZIP_FL_COMPRESSED);
    // Asks about decompression only; a method this libzip cannot unpack leaves contents empty
    // while packed is still filled.
    if (zip_compression_method_supported(st.comp_method, 0))
      member.contents = ReadMember(archive, zip_uint64_t(i), 0);
    DosTimeOfUtc(st.mtime, member.dosTime, member.dosDate);
    zip_file_get_external_attributes(archive, zip_uint64_t(i), 0, &member.opsys, &member.attributes);
    members.push_back(member);
  }
  zip_discard(archive);
  return members;
}

std::vector<std::string> Names(const std::string& path) {
  std::vector<std::string> names;
  for (const Member& member : ReadMembers(path)) names.push_back(member.name);
  return names;
}

std::string Comment(const std::string& path) {
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &error);
  if (archive == nullptr) {
    ADD_FAILURE() << "libzip cannot open " << path << ": error " << error;
    return "";
  }
  int length = 0;
  // The length comes separately because the comment may hold zero bytes; the text is copied before
  // zip_discard frees it.
  const char* comment = zip_get_archive_comment(archive, &length, ZIP_FL_ENC_RAW);
  std::string text = comment ? std::string(comment, size_t(length)) : "";
  zip_discard(archive);
  return text;
}

void DosTimeOfUtc(time_t when, uint16_t& dosTime, uint16_t& dosDate) {
  struct tm t {};
  gmtime_r(&when, &t);
  // DOS dates begin in 1980, so earlier times become 1980-01-01 00:00, date 0x0021.
  if (t.tm_year < 80) {
    dosDate = (1 << 5) | 1;
    dosTime = 0;
    return;
  }
  // 2001-09-09 01:46:40 gives 21, 9 and 9, packed as 0x2B29; its time packs as 0x0DD4. Seconds are
  // halved, so an odd second is rounded down.
  dosDate = uint16_t(((t.tm_year - 80) << 9) | ((t.tm_mon + 1) << 5) | t.tm_mday);
  dosTime = uint16_t((t.tm_hour << 11) | (t.tm_min << 5) | (t.tm_sec / 2));
}

// A file that cannot be opened gives an empty string, not an error.
std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace zipfiles
