// A text-to-speech element as the designer places it, on a call: the block the designer's
// factory writes for a new element, with its language, voice and context left as they are,
// speaks to the caller on the simulated exchange through the service and its speech engine.
#include <functional>
#include <sstream>

#include "SpeechElements.h"
#include "speech_e2e_fixture.h"
#include "txdevelo.h"
#include "TxMdiModel.h"

namespace tavrix::test {
namespace {

namespace d = designer;
namespace sv = service;

class DesignerSpeechE2e : public sv::test::SpeechE2e {
protected:
    // Start, a new element of the type and a hang-up, each as the designer's factory makes it
    // and connected as a user draws them, saved as the designer writes them.
    std::string FactoryBlocks(int type, const std::function<void(d::tFileElement&)>& change) {
        d::TtxMain main;
        std::string error;
        EXPECT_TRUE(main.LoadMessages(TAVRIX_DESIGNER_MESSAGES, error)) << error;
        d::tProjectModel project;
        project.Width = 800;
        project.Height = 600;
        project.BuildFolderLists("tts\\", "");
        d::tElementList list;
        d::tFileElement* start = main.CreateElement(kStart, false, &list, &project);
        d::tFileElement* e = main.CreateElement(type, false, &list, &project);
        d::tFileElement* end = main.CreateElement(kHangUp, false, &list, &project);
        EXPECT_TRUE(start && e && end);
        if (!start || !e || !end) return {};
        change(*e);
        end->Name = "Ende";
        start->NextElement = e;
        e->NextElement = end;
        std::ostringstream out;
        for (int i = 0; i < list.Count(); ++i) EXPECT_TRUE(list[i].SaveToText(out, i + 1));
        return out.str();
    }
    static constexpr int kStart = 4, kHangUp = 5;  // "Projekt-Start", "Ruf beenden"
};

TEST_F(DesignerSpeechE2e, ANewElementAtItsDefaultsSpeaksToTheCaller) {
    // What it speaks is the one thing given: a new element's source is an empty file name.
    const std::string blocks = FactoryBlocks(d::tTTSElement::Type, [](d::tFileElement& e) {
        auto& t = dynamic_cast<d::tTTSElement&>(e);
        t.Src = 1;
        t.SrcExpr = "\"Guten Tag, Sie sind mit dem Sprachdienst verbunden.\"";
    });
    ASSERT_NE(blocks.find("context '\"Text\"'"), std::string::npos) << blocks;
    WriteProject("tts/tts.trx", Project("tts", blocks + "\r\n"));
    Number(1, "400", "tts\\tts.trx", {{"waittime", "0"}});
    sv::TTavrixService& e = Start();
    // The engines are installed on a thread of the engine's after the projects are loaded.
    ASSERT_TRUE(Pump([&] { return !e.TtsInstalling; }));
    ASSERT_TRUE(e.TtsInstalled) << status_.All();
    sv::tLine& line = e.Lines[0];
    const int call = Sim().Offer({{"ctrl", 1}, {"called", "400"}, {"calling", "0301234"}});
    ASSERT_GE(call, 0) << Sim().LastReply().dump();
    ASSERT_TRUE(Pump([&] { return CurrentIs(line, "Ende") || status_.All().find("Ende") != std::string::npos; }))
        << status_.All();
    EXPECT_EQ(status_.All().find("Fehler"), std::string::npos) << status_.All();
    ExpectSpeechLevel(Heard(call));
    Tick(4);  // the new hang-up element's delay
    ASSERT_TRUE(Pump([&] { return line.ProjectState() == sv::psIdle; })) << status_.All();
}

}  // namespace
}  // namespace tavrix::test
