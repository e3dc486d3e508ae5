#include "app/run_log.h"

#include <gtest/gtest.h>

#include "http/uri.h"
#include "support/temp_dir.h"

using testsupport::ReadFile;
using testsupport::TempDir;

namespace {

TEST(RunLogTest, UrlCredentialsAreRedacted) {
  const struct {
    const char* url;
    const char* logged;
  } rows[] = {
      {"http://user:secret@127.0.0.1:8080/u.zip", "http://***@127.0.0.1:8080/u.zip"},
      {"https://user@host/a@b.zip", "https://***@host/a@b.zip"},
      // The client's authority ends at the first "/" only, so all of this is in front of its host.
      {"http://a:b@c@host?x=@", "http://***@"},
      {"http://u:pa#ss@host/u.zip", "http://***@host/u.zip"},
      {"http://u:pa?ss@host/u.zip", "http://***@host/u.zip"},
      {"http:\\\\u:pw@host\\u.zip", "http://***@host/u.zip"},
      {"u:pw@proxy:8080", "***@proxy:8080"},
      {"http://host/path@x", "http://host/path@x"},
      {"socks5://u:p@127.0.0.1:1080", "socks5://***@127.0.0.1:1080"},
      {"no url at all", "no url at all"},
  };
  for (const auto& row : rows) EXPECT_EQ(RedactedUrl(row.url), row.logged) << row.url;
}

TEST(RunLogTest, KeepsThePreviousRunAndStopsAtItsLimit) {
  TempDir temp;
  const std::string directory = (temp.Path() / "logs").string();
  {
    TRunLog first;
    first.Open(directory);
    first.Write("first run\r\nsecond line of the same event");
  }
  TRunLog second;
  second.Open(directory);
  const std::string line(1000, 'x');
  for (int i = 0; i < 2000; ++i) second.Write(line);

  const std::string previous = ReadFile(temp.Path() / "logs" / "updater.log.1");
  EXPECT_NE(previous.find(" first run  second line of the same event\n"), std::string::npos) << previous;
  const std::string current = ReadFile(temp.Path() / "logs" / "updater.log");
  EXPECT_LE(static_cast<int64_t>(current.size()), TRunLog::kMaxLogBytes);
  EXPECT_NE(current.find("log full"), std::string::npos);
  EXPECT_EQ(current.back(), '\n');
}

TEST(RunLogTest, APlaceThatCannotTakeTheLogDropsItsLines) {
  TempDir temp;
  temp.Write("file", "a file where the log's directory would be");
  TRunLog log;
  log.Open((temp.Path() / "file" / "logs").string());
  EXPECT_FALSE(log.IsOpen());
  log.Write("dropped");
}

}  // namespace
