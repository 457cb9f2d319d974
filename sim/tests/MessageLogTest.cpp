// The exchange's message log: a ring of the newest entries, violations that outlive the ring,
// and every entry in the file when one is named.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "MessageLog.h"
#include "TempPath.h"

namespace sim {
namespace {

using nlohmann::json;

Bytes DataConf(uint16_t msgnum) { return Builder(1, kDataB3, kConf, msgnum, 0x10101).W(0).W(0).Done(); }

TEST(MessageLog, KeepsTheNewestEntriesAndEveryViolation) {
  MessageLog log;
  log.SetCapacity(50);
  uint64_t seq = 0;
  for (int i = 0; i < 1000; ++i) {
    if (i % 100 == 0) log.Add({{"seq", ++seq}, {"dir", "violation"}, {"appl", 1}, {"text", "v" + std::to_string(i)}});
    log.AddMessage(++seq, i, "out", uint16_t(1 + i % 2), DataConf(uint16_t(i)), 0);
  }
  EXPECT_EQ(log.Size(), 50u);
  const json all = log.Query(0, "", json());
  int violations = 0;
  uint64_t last = 0;
  for (auto& e : all) {
    ASSERT_GT(e["seq"].get<uint64_t>(), last) << "oldest first";
    last = e["seq"].get<uint64_t>();
    violations += e["dir"] == "violation";
  }
  EXPECT_EQ(violations, 10);
  EXPECT_EQ(all.back()["cmd"], "DATA_B3_CONF");
  EXPECT_EQ(all.back()["msgnum"], 999);
  EXPECT_EQ(all.back()["t_ms"], 999);
  // Filters: since, command prefix, application.
  EXPECT_EQ(log.Query(seq - 3, "", json()).size(), 3u);
  EXPECT_EQ(log.Query(0, "DATA_B3", json()).size(), 50u);  // the ring holds messages only by now
  for (auto& e : log.Query(0, "", json(2))) EXPECT_EQ(e["appl"], 2);
  // Shrinking drops the oldest at once; violations stay.
  log.SetCapacity(5);
  EXPECT_EQ(log.Size(), 5u);
  EXPECT_EQ(log.Query(0, "", json()).size(), 5u + 10u);
}

TEST(MessageLog, StreamsEveryEntryToTheFile) {
  std::string dirPath = tavrix::testsupport::TempPath("msglog-XXXXXX");
  char* dir = dirPath.data();
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/log.jsonl";
  {
    MessageLog log;
    log.SetCapacity(3);
    std::string error;
    ASSERT_TRUE(log.StreamTo(path, error)) << error;
    for (int i = 1; i <= 20; ++i) log.AddMessage(uint64_t(i), 0, "in", 1, DataConf(uint16_t(i)), 160);
    log.Add({{"seq", 21}, {"dir", "internal"}, {"text", "x"}});
    EXPECT_FALSE(log.StreamTo(std::string(dir) + "/missing/log.jsonl", error));
    EXPECT_NE(error, "");
  }
  std::ifstream f(path);
  std::string line;
  int n = 0;
  while (std::getline(f, line)) {
    json e = json::parse(line);
    EXPECT_EQ(e["seq"], ++n);
    if (n <= 20) {
      EXPECT_EQ(e["data_len"], 160);
    }
  }
  EXPECT_EQ(n, 21);
  std::remove(path.c_str());
  rmdir(dir);
}

}  // namespace
}  // namespace sim
