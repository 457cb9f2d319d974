// The per-call copy of a project: independent of its template, linked within itself, refused
// whole when it cannot be entered.
#include "projects_fixture.h"
#include "projects_line_standin.h"
#include "txElementsCall.h"
#include "txElementsCore.h"

namespace tavrix::service {
namespace {

using testing::ProjectsTest;
using testing::TestLine;

// Loads one project text through the reader, copies it for a telephone line and checks that the
// copy shares no elements with its template. The text numbers elements from 1 while the lists
// count from 0, so "errorgoto 4" has to end at Items(3). The fixture's list holds the template and
// the line's own list holds the copy, so pointers can be compared across the two. The second test
// enters the same template twice to see the refusal.
constexpr const char* kMenu =
    "voice_version='III/338'\r\nproject 'menu'\r\n"
    "element 1 of start_type\r\nname='Start'\r\ngoto 2\r\nerrorgoto 4\r\nglobalvarfile='menu.glo'\r\n"
    "dbparams = 'Db' 'u' 'pw' 3 'conn' 5432 1\r\ncallcontrolmask 7\r\nend\r\n"
    "element 2 of dtmf_type\r\nname='Menu'\r\non 1 goto 3\r\non 2 goto 4\r\nend\r\n"
    "element 3 of compare_type\r\nexpression = 'x>1'\r\nif expression then 4\r\nend\r\n"
    "element 4 of disconn_type\r\nname='Bye'\r\nend\r\n"
    "group 0 'G'\r\nelement 1 of group_begin_type\r\ngoto 2\r\nend\r\n"
    "element 2 of string_type\r\nend_out 1\r\nend\r\ngroup_end\r\n"
    "end_project\r\n\r\n";

class CloneTest : public ProjectsTest {
protected:
    // The reader takes the new project by unique_ptr and enters it in templates, so the returned
    // reference lives only as long as that list keeps its entry.
    tProjektObj& LoadMenu() {
        WriteFile("menu/menu.trx", kMenu);
        int32_t count = 0;
        std::string error;
        EXPECT_TRUE(tProjektObj::LoadFromFile(std::make_unique<tProjektObj>("menu\\menu.trx"), templates, count,
                                              error, services))
            << error;
        return templates.Projekte.Items(0);
    }
    tProjektListe templates;
};

TEST_F(CloneTest, CopyIsIndependentOfItsTemplate) {
    tProjektObj& t = LoadMenu();
    TestLine line;
    std::string error;
    tProjektObj* copy = CloneProjectForLine(t, line.Projects, line, &error);
    ASSERT_NE(copy, nullptr) << error;
    // The project was loaded as "menu\menu.trx", so finding it in capitals also shows that the
    // lookup ignores case.
    EXPECT_EQ(line.Projects.Find("MENU\\MENU.TRX"), copy);
    ASSERT_EQ(copy->Elements.Count(), 4);
    ASSERT_EQ(copy->Groups.Count(), 1);

    // Every element is a new instance of the same class, bound to the line and its own list.
    for (int i = 0; i < 4; ++i) {
        tElement& c = copy->Elements.Items(i);
        EXPECT_NE(&c, &t.Elements.Items(i));
        const tElement& original = t.Elements.Items(i);
        // typeid is applied to references so that it yields the dynamic class; on pointers it
        // would compare only the declared tElement type.
        EXPECT_EQ(typeid(c), typeid(original));
        EXPECT_EQ(c.Line, &line);
        EXPECT_EQ(c.Elements, &copy->Elements);
        EXPECT_EQ(t.Elements.Items(i).Line, nullptr);
    }
    EXPECT_EQ(copy->StartElement, &copy->Elements.Items(0));
    EXPECT_EQ(copy->StartElement->NextElement, &copy->Elements.Items(1));
    EXPECT_EQ(copy->StartElement->ErrorElement, &copy->Elements.Items(3));
    auto& menu = dynamic_cast<tDTMFElement&>(copy->Elements.Items(1));
    EXPECT_EQ(menu.Branch[1], &copy->Elements.Items(2));
    EXPECT_EQ(menu.Branch[2], &copy->Elements.Items(3));
    const auto& compare = dynamic_cast<const tVergleichElement&>(copy->Elements.Items(2));
    EXPECT_EQ(compare.Conditions[0], "x>1");
    // "if expression then 4" carries no condition number and so fills slot 0, whose target 4
    // becomes Items(3).
    EXPECT_EQ(compare.CaseElement[0], &copy->Elements.Items(3));
    tElementList& group = copy->Groups.Items(0);
    EXPECT_EQ(group.Items(0).NextElement, &group.Items(1));
    // "end_out 1" inside the group must lead to the group's own first element, although the
    // project also has an element 1.
    EXPECT_EQ(dynamic_cast<tKetteElement&>(group.Items(1)).EndOutElement, &group.Items(0));
    EXPECT_EQ(group.Items(1).Elements, &group);

    // Project data taken over; global variables shared, database parameters copied.
    EXPECT_EQ(copy->Name, "menu");
    EXPECT_EQ(copy->CallControlMask, 7);
    EXPECT_EQ(copy->GlobalVars, t.GlobalVars);
    // Without this check the equality above would also hold if both pointers were null.
    EXPECT_NE(copy->GlobalVars, nullptr);
    EXPECT_EQ(copy->GlobalVarFile, t.GlobalVarFile);
    EXPECT_EQ(copy->WaveDirs, t.WaveDirs);
    EXPECT_EQ(copy->TextDirs, t.TextDirs);
    ASSERT_EQ(copy->DBParams.Count(), 1);
    EXPECT_NE(&copy->DBParams.Items(0), &t.DBParams.Items(0));
    EXPECT_EQ(copy->DBParams.Items(0).Port, 5432);

    // Status lines reach the line.
    menu.OnStatus("menu running");
    menu.OnStatus2("second");
    EXPECT_EQ(line.status, std::vector<std::string>{"menu running"});
    EXPECT_EQ(line.status2, std::vector<std::string>{"second"});

    // Changing the copy's state leaves the template as it was.
    menu.Phase = 4;
    menu.StopRequested = true;
    menu.Name = "changed";
    // "on 1 goto 3" was stored as index 2. Setting 0 and resolving again turns the copy's key 1 to
    // its first element, while the template's branch must still point at Items(2).
    menu.BranchIndex[1] = 0;
    menu.ResolveLinks();
    const auto& templateMenu = dynamic_cast<const tDTMFElement&>(t.Elements.Items(1));
    EXPECT_EQ(templateMenu.Phase, 0);
    EXPECT_FALSE(templateMenu.StopRequested);
    EXPECT_EQ(templateMenu.Name, "Menu");
    EXPECT_EQ(templateMenu.Branch[1], &t.Elements.Items(2));
    EXPECT_FALSE(templateMenu.OnStatus);
}

TEST_F(CloneTest, ACopyThatCannotBeEnteredIsRefusedWhole) {
    tProjektObj& t = LoadMenu();
    TestLine line;
    ASSERT_NE(CloneProjectForLine(t, line.Projects, line), nullptr);
    std::string error;
    // The list already holds a project of this name, so the second copy yields null with a reason
    // and the count stays at 1. Once the list is emptied, the same call succeeds again.
    EXPECT_EQ(CloneProjectForLine(t, line.Projects, line, &error), nullptr);
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(line.Projects.Count(), 1);
    line.Projects.Loeschen();
    EXPECT_EQ(line.Projects.Count(), 0);
    EXPECT_NE(CloneProjectForLine(t, line.Projects, line), nullptr);
}

}  // namespace
}  // namespace tavrix::service
