// Every element type's dialog on a new element, as the factory made it, and for the dialogs with
// actions each action picked in turn: OK passes, unless a value that no call can do without is
// missing (a variable to fill, a file or URL to use, a library, a context, a project).
#include <QtWidgets/QComboBox>

#include <map>
#include <utility>

#include "ActionDlg.h"
#include "DialogsTestSupport.h"
#include "ElementTypes.h"

namespace tavrix::designer::dialogs::test {
namespace {

constexpr int kNoAction = -1;
using tRefusals = std::map<std::pair<int, int>, std::vector<int>>;  // (type, action) -> ids

// The message ids OK shows, per action (kNoAction for a dialog without actions).
std::map<int, std::vector<int>> OkSays(QDialog& d) {
    std::map<int, std::vector<int>> said;
    auto* e = dynamic_cast<TElementDlg*>(&d);
    if (!e) return said;
    auto* actions = d.findChild<QComboBox*>(QStringLiteral("AktionComboBox"));
    if (!actions) {
        said[kNoAction] = e->validate().Ids();
        return said;
    }
    for (int i = 0; i < actions->count(); ++i) {
        actions->setCurrentIndex(i);
        if (auto* a = dynamic_cast<TActionDlg*>(&d)) a->AktionComboBoxClick(i);
        said[i] = e->validate().Ids();
    }
    return said;
}

class NewElements : public DialogsTest {};

TEST_F(NewElements, OkRefusesOnlyWhatNoCallCanDoWithout) {
    const tRefusals refused = {
        {{7, kNoAction}, {0}},                            // digit string: the variable for the digits
        {{11, kNoAction}, {13}},                          // fax: the document to send
        {{20, kNoAction}, {0}},                           // word recognition: the context
        {{21, kNoAction}, {0}},                           // word branch: the context
        {{22, kNoAction}, {0}},                           // library call: the library
        {{26, kNoAction}, {0}},                           // project call: the project
        {{30, kNoAction}, {6}},                           // text to speech: the text file
        {{29, 2}, {22}}, {{29, 3}, {22}},                 // miscellaneous: the fax file
        {{29, 4}, {8}}, {{29, 5}, {9}},                   // miscellaneous: the variables
        {{29, 7}, {23}}, {{29, 8}, {11}}, {{29, 9}, {23}}, {{29, 12}, {23}},  // the wave file, a variable
        {{29, 11}, {24}},                                 // miscellaneous: the copy's file
        {{33, 0}, {0}}, {{33, 1}, {0}},                   // conference: the lines to join or part
        {{33, 4}, {4}}, {{33, 5}, {5}},                   // conference: the variables
        {{34, 6}, {10}}, {{34, 7}, {16}}, {{34, 8}, {19}}, {{34, 9}, {20}},  // file: the variables
        {{35, 0}, {1}}, {{35, 3}, {10}}, {{35, 4}, {15}},  // event: the variables
        {{35, 5}, {-3}},                                  // event: a timer of 0 s fails every call
        {{37, 2}, {5}}, {{37, 3}, {7}}, {{37, 4}, {15}}, {{37, 5}, {21}},  // POP3: variable, numbers
        {{42, 0}, {20}}, {{42, 3}, {3}},                  // HTTP: the variables
        {{42, 4}, {41, 42}}, {{42, 5}, {43, 44}},         // HTTP: URL and file
        {{45, 4}, {6}}, {{45, 5}, {7}},                   // pop-up: the variables
        {{47, 0}, {2}}, {{47, 3}, {4}}, {{47, 6}, {5}},   // registry: the variables
        {{47, 7}, {2}}, {{47, 10}, {4}}, {{47, 12}, {8}},
    };
    int dialogs = 0;
    for (int type = 1; type <= ElementTypeCount; ++type) {
        std::map<int, std::vector<int>> said;
        ctx.Runner = [&](QDialog& d) {
            said = OkSays(d);
            return 0;
        };
        tFileElement* e = main.CreateElement(type, false, &list, &project);
        ASSERT_NE(e, nullptr) << type;
        e->XPos = e->YPos = 10;
        e->Edit(11, 11);
        dialogs += said.empty() ? 0 : 1;
        for (const auto& [action, ids] : said) {
            const auto expected = refused.find({type, action});
            EXPECT_EQ(ids, expected == refused.end() ? std::vector<int>{} : expected->second)
                << TypeKeyword(type) << ", action " << action;
        }
    }
    EXPECT_EQ(dialogs, 39) << "every type with a dialog was opened";
}

}  // namespace
}  // namespace tavrix::designer::dialogs::test
