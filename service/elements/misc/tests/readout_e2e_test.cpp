// The read-out element end to end: a caller hears the lead-in and the snippets of a number in
// the order the phrase rules give (told apart by the constant sample of each snippet file), and
// an outside event stops the reading and takes the line to its own element.
#include "event_elements_fixture.h"

namespace tavrix::service::test {
namespace {

std::string ReadProject(const std::string& extra) {
    std::vector<std::string> lines = {"goto 3", "speech='intro' 0", "expression='\"21\"'", "mode=asnumber"};
    if (!extra.empty()) lines.push_back(extra);
    return ProjectText(
        "read", {Block(1, "start_type", "Start", {"goto 2"}),
                 Block(2, "read_type", "Lesen", lines),
                 Block(3, "dtmf_type", "Warten", {"speech='' 0", "end_time='999'"}),
                 Block(4, "ext_event_type", "Halt", {"goto 3", "id HALT"})});
}

class ReadOutE2e : public FourLines {
protected:
    // The snippet files: the lead-in in the project's folder, the number words in the common one.
    const std::vector<std::pair<std::string, uint8_t>> kFiles = {
        {"r/wave/intro.wav", 0x0F}, {"comwave/ein.wav", 0x33}, {"comwave/und.wav", 0x55},
        {"comwave/20.wav", 0x6A}};

    void Write(size_t samples) {
        for (const auto& [file, value] : kFiles) WriteWave(data_ + file, samples, value);
    }
    // The snippets heard, in order: runs of each file's sample byte (as sent or bit-reversed).
    std::vector<std::string> Heard(int call) {
        const auto cap = Sim().Request({{"cmd", "captured"}, {"call", call}, {"hex", true}});
        const std::string hex = cap.value("hex", "");
        std::vector<std::string> heard;
        size_t run = 0;
        std::string last;
        for (size_t i = 0; i + 1 < hex.size(); i += 2) {
            const auto v = static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16));
            std::string which;
            for (const auto& [file, value] : kFiles)
                if (v == value || v == BitReversed(value)) which = fs::path(file).stem().string();
            run = which == last ? run + 1 : 1;
            last = which;
            if (!which.empty() && run == 100 && (heard.empty() || heard.back() != which))
                heard.push_back(which);
        }
        return heard;
    }
};

TEST_F(ReadOutE2e, CallerHearsTheLeadInThenTwentyOneInGerman) {
    WriteProject("r/read.trx", ReadProject("language='QX_German'"));
    Write(800);
    Number(1, "100", "r\\read.trx", {{"waittime", "0"}});
    TTavrixService& e = Start();
    const int call = Sim().Offer({{"ctrl", 1}, {"called", "100"}, {"calling", "0301234"}});
    ASSERT_GE(call, 0);
    tLine& line = *LineRunning(e, "read");
    ASSERT_TRUE(Pump([&] { return CurrentIs(line, "Warten"); })) << status_.All();
    EXPECT_TRUE(status_.Has("Lesen: intro, ein, und, 20")) << status_.All();
    EXPECT_EQ(Heard(call), (std::vector<std::string>{"intro", "ein", "und", "20"}));
    ASSERT_TRUE(Sim().Hangup(call));
    ASSERT_TRUE(Pump([&] { return line.ProjectState() == psIdle; }));
}

TEST_F(ReadOutE2e, AnOutsideEventStopsTheReadingAndTheLineGoesOnAtItsElement) {
    WriteProject("r/read.trx", ReadProject(""));
    Write(8000 * 20);
    Number(1, "100", "r\\read.trx", {{"waittime", "0"}});
    TTavrixService& e = Start();
    ASSERT_TRUE(Sim().Set({{"pacing", "realtime"}}));
    const int call = Sim().Offer({{"ctrl", 1}, {"called", "100"}, {"calling", "0301234"}});
    ASSERT_GE(call, 0);
    tLine& line = *LineRunning(e, "read");
    ASSERT_TRUE(Pump([&] { return CurrentIs(line, "Lesen"); })) << status_.All();
    ASSERT_TRUE(Pump([&] { return Sim().Captured(call).value("bytes", size_t{0}) >= 800; }));
    EXPECT_EQ(e.SendLineEvent(line.LineIndex + 1, "HALT", 0, "", "", "", 0), 0);
    ASSERT_TRUE(Pump([&] { return CurrentIs(line, "Warten"); })) << status_.All();
    EXPECT_TRUE(status_.Has(line.Text(350) + "Lesen")) << status_.All();
    EXPECT_TRUE(status_.Has("Halt: ")) << status_.All();
    EXPECT_EQ(line.ProjectState(), psRunning);
    // The library stopped the list: the caller heard far less than the 80 s it holds.
    EXPECT_LT(Sim().Captured(call).value("bytes", size_t{0}), size_t{8000 * 20});
    ASSERT_TRUE(Sim().Hangup(call));
    ASSERT_TRUE(Pump([&] { return line.ProjectState() == psIdle; }));
}

}  // namespace
}  // namespace tavrix::service::test
