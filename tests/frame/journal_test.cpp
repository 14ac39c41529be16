// The journal's pieces: SHA-256 against known digests and sha256sum, whole lines appended by many
// processes at once, and JSON lines that jq reads (paths that are no UTF-8 included).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>

#include "fixity.h"
#include "harness.h"
#include "journal.h"
#include "records.h"
#include "startup.h"

namespace {

// Feeds the bytes in runs of piece, the last one cut to what is left: 100 bytes in pieces of 64 go
// in as 64 and 36. Empty input makes no Sha256Add call at all, so it tests Begin followed directly
// by End. A piece of 0 would loop forever on non-empty input.
std::string Digest(const std::string& bytes, size_t piece) {
  dos::Sha256 digest;
  dos::Sha256Begin(digest);
  for (size_t i = 0; i < bytes.size(); i += piece) dos::Sha256Add(digest, bytes.data() + i, std::min(piece, bytes.size() - i));
  return dos::Sha256End(digest);
}

// Collects standard output only. The exit status is dropped, so a command that fails shows up as
// text that does not match.
std::string Output(const std::string& command) {
  std::string text;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
    pclose(pipe);
  }
  return text;
}

TEST(Sha256, KnownDigestsWhateverThePieces) {
  const struct { std::string bytes, digest; } rows[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  // SHA-256 works in blocks of 64 bytes, so 63, 64 and 65 make the pieces end just before, on and
  // just past a block's edge.
  for (const auto& row : rows)
    for (size_t piece : {size_t(1), size_t(63), size_t(64), size_t(65), size_t(4096)})
      EXPECT_EQ(Digest(row.bytes, piece), row.digest) << row.bytes.size() << " bytes in pieces of " << piece;
}

TEST(Sha256, FixityOfAFileAgreesWithSha256sum) {
  harness::Sandbox box;
  std::string bytes;
  // The i / 13 term shifts the pattern, so the data does not simply repeat every 256 bytes. The
  // 300000 bytes end in a half block of 32.
  for (int i = 0; i < 300000; ++i) bytes += char(i * 7 + i / 13);
  const std::string path = box.WriteFile("data.bin", bytes);
  const dos::Fixity fixity = dos::FixityOfHostFile(path);
  ASSERT_TRUE(fixity.known);
  EXPECT_EQ(fixity.size, bytes.size());
  EXPECT_EQ(fixity.sha256 + "  " + path + "\n", Output("sha256sum '" + path + "'"));
  EXPECT_FALSE(dos::FixityOfHostFile(box.Path("absent")).known);
}

TEST(Records, LinesAppendedByManyProcessesAtOnceStayWhole) {
  harness::Sandbox box;
  const std::string path = box.Path("journal.jsonl");
  constexpr int kWriters = 8, kLines = 300;
  std::vector<pid_t> pids;
  for (int w = 0; w < kWriters; ++w) {
    const pid_t pid = fork();
    if (pid == 0) {
      for (int i = 0; i < kLines; ++i) {
        // Lines of up to about 20 KB, so that a write may be split by the kernel without the lock.
        const std::string body(size_t((i * 977 + w * 131) % 20000), char('a' + w));
        if (dos::AppendLocked(path, std::to_string(w) + ":" + std::to_string(i) + ":" + body + "\n") != 0) _exit(1);
      }
      // The child must leave by _exit, or it would go on into the parent's part of the test and
      // run the destructors of box. Its status is how a failed append reaches the parent.
      _exit(0);
    }
    pids.push_back(pid);
  }
  for (pid_t pid : pids) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::istringstream lines(box.ReadFile("journal.jsonl"));
  std::set<std::string> seen;
  std::string line;
  while (std::getline(lines, line)) {
    int w = -1, i = -1;
    ASSERT_EQ(std::sscanf(line.c_str(), "%d:%d:", &w, &i), 2) << line.substr(0, 40);
    const std::string head = std::to_string(w) + ":" + std::to_string(i) + ":";
    const std::string body = line.substr(head.size());
    EXPECT_EQ(body, std::string(size_t((i * 977 + w * 131) % 20000), char('a' + w))) << head;
    EXPECT_TRUE(seen.insert(head).second) << head << " twice";
  }
  // With repeats refused above, the full count of 2400 heads shows that no line was lost.
  EXPECT_EQ(seen.size(), size_t(kWriters * kLines));
}

TEST(Journal, LinesAreJsonThatJqReads) {
  if (system("command -v jq >/dev/null 2>&1") != 0) GTEST_SKIP() << "jq is not installed";
  harness::Sandbox box;
  frame::JournalEntry entry;
  // The literal is split before "E" because a hex escape takes every hex digit that follows it.
  // The lone \x81 is what makes the name invalid UTF-8.
  entry.archive = std::string("C:\\ARC\\GR\xC3\x9C\xC3\x9F" "E \"q\"\\x\x81.ZIP");
  entry.action = "deleted";
  entry.code = 2;
  // JSON allows no raw control characters in a string, so the tab and \x1b must be written as
  // escapes, which jq -r turns back into the bytes expected below.
  entry.reason = "Error in ZIP file: damaged data\ttab\x1b";
  entry.before = dos::Fixity{true, 12, std::string(64, 'a')};
  const std::string line = frame::JournalLine(entry);
  const std::string file = box.WriteFile("line.json", line + "\n");
  EXPECT_EQ(Output("jq -r '.action, .code, .before.size, .before.sha256, .reason' '" + file + "'"),
            "deleted\n2\n12\n" + std::string(64, 'a') + "\nError in ZIP file: damaged data\ttab\x1b\n");
  // The name's bytes that are no UTF-8 are kept exactly beside the readable form.
  EXPECT_EQ(Output("jq -r '.dos_path_hex' '" + file + "'"),
            "433a5c4152435c4752c39cc39f45202271225c78812e5a4950\n");
  // grep -c prints the number of matching lines, so "1" means the time has the numeric offset the
  // pattern asks for; one ending in "Z" would give 0.
  EXPECT_EQ(Output("jq -r '.time' '" + file + "' | grep -cE '^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:.]+[+-][0-9]{2}:[0-9]{2}$'"), "1\n");
}

}  // namespace
