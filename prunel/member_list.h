// PRUNEL's member list: the words after the mask, checked against the patterns that would empty an
// archive and joined into the text that follows the archive on PKZIP's delete line.
#pragma once

#include <string>

namespace prunel {

// True for the four patterns PRUNEL refuses ("*.*", "*.???", "????????.*", "????????.???"), compared
// character by character: with a drive or path in front, or in another spelling, a word passes.
bool RefusedMember(const std::string& word);
// The list with one more word behind one more blank; the word quoted when it must be, so that it
// reaches PKZIP whole. The list starts as one blank, so "  *.BAK README.TXT" after two words.
std::string AddMember(const std::string& memberList, const std::string& word);

}  // namespace prunel
