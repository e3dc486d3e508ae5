#include "app/run_log.h"

#include <gtest/gtest.h>

#include "app/printable_line.h"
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

// What a server or an archive sent reaches the log and the console's cause line as one printable UTF-8 line.
TEST(RunLogTest, EventsAreWrittenAsPrintableLines) {
  const struct {
    const char* event;
    const char* logged;
  } rows[] = {
      {"HTTP/1.1 500 \x1b[2J\x1b[32m\xe5\x8d\x87", "HTTP/1.1 500 \\x1b[2J\\x1b[32m\xe5\x8d\x87"},
      {"tab\tdel\x7f c1 \xc2\x9b nul", "tab\\x09del\\x7f c1 \\x9b nul"},
      {"bad \xff\xc0\xaf utf-8, cut \xe5\x8d",
       "bad \xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd utf-8, cut \xef\xbf\xbd\xef\xbf\xbd"},
      {"surrogate \xed\xa0\x80", "surrogate \xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
      {"Socket Error # 10061\r\nConnection refused.\n", "Socket Error # 10061 Connection refused. "},
  };
  TempDir temp;
  {
    // Closed before it is read: Windows shares an open log with no other reader.
    TRunLog log;
    log.Open(temp.Path().string());
    for (const auto& row : rows) {
      EXPECT_EQ(PrintableLine(row.event), row.logged) << row.event;
      EXPECT_EQ(PrintableLine(PrintableLine(row.event)), row.logged) << row.event;
      log.Write(row.event);
    }
    log.Write(std::string("nul\0byte", 8));
  }
  const std::string written = ReadFile(temp.Path() / "updater.log");
  for (const auto& row : rows) {
    EXPECT_NE(written.find(std::string(" ") + row.logged + "\n"), std::string::npos) << row.event;
  }
  EXPECT_NE(written.find(" nul\\x00byte\n"), std::string::npos);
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
  EXPECT_NE(previous.find(" first run second line of the same event\n"), std::string::npos) << previous;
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
