// What every PROBEL transcript of the tests begins with, and a transcript built from it.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;
using Env = std::map<std::string, std::string>;

const Lines kHead = {"", "PROBEL version 3.01 - PKZ101.EXE utility", "", "Process all files"};

Lines With(Lines head, const Lines& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

}  // namespace
