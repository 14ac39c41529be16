// PRUNEL's member list.
#include "member_list.h"

#include <array>

#include "archivers.h"

namespace prunel {

namespace {
// Patterns that match every member of a DOS archive: deleting with them would leave nothing.
const std::array<std::string, 4> kRefusedMembers = {"????????.*", "*.???", "????????.???", "*.*"};
}  // namespace

bool RefusedMember(const std::string& word) {
  for (const std::string& refused : kRefusedMembers) {
    if (word == refused) return true;
  }
  return false;
}

std::string AddMember(const std::string& memberList, const std::string& word) {
  return memberList + " " + archivers::MemberWord(word);
}

}  // namespace prunel
