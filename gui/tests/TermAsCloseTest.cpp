// A SIGTERM while a question stands: the box closes with the answer its user's cancel gives
// (the safe one), and the window's close runs after it, so the program can leave its loop.
#include <gtest/gtest.h>

#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>

#include <csignal>

#include "GuiTestApp.h"
#include "MessageSink.h"
#include "TermAsClose.h"

namespace tavrix::gui {
namespace {

struct tBoxCase {
    const char* name;
    MsgButtons buttons;
    MsgResult safe;
};

class TermWhileAsking : public ::testing::TestWithParam<tBoxCase> {
protected:
    void SetUp() override { test::App(); }
};

TEST_P(TermWhileAsking, TheBoxClosesWithTheSafeAnswerThenTheWindowCloses) {
    TermAsClose term;
    bool boxStillOpen = false;
    int closes = 0;
    term.CloseWith([&] {
        ++closes;
        // A box left standing is answered with its first button, the one the test must not
        // see, so that a fault fails here rather than hangs.
        if (auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            boxStillOpen = true;
            modal->accept();
        }
    });
    // Raised from the box's own loop, once it stands.
    QTimer::singleShot(0, [] {
        ASSERT_NE(QApplication::activeModalWidget(), nullptr);
        std::raise(SIGTERM);
    });
    QtMessageSink sink;
    const MsgResult answer =
        sink.Show("Projekt speichern?", "Frage", MsgIcon::Question, GetParam().buttons);
    EXPECT_FALSE(boxStillOpen);
    EXPECT_EQ(answer, GetParam().safe);
    // The window's close follows once the box is gone.
    while (closes == 0) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(term.Requested());
}

INSTANTIATE_TEST_SUITE_P(
    EveryKindOfBox, TermWhileAsking,
    ::testing::Values(tBoxCase{"Ok", MsgButtons::Ok, MsgResult::Ok},
                      tBoxCase{"YesNo", MsgButtons::YesNo, MsgResult::No},
                      tBoxCase{"YesNoCancel", MsgButtons::YesNoCancel, MsgResult::Cancel},
                      tBoxCase{"YesAllNoCancel", MsgButtons::YesAllNoCancel, MsgResult::Cancel},
                      tBoxCase{"OkCancel", MsgButtons::OkCancel, MsgResult::Cancel}),
    [](const auto& info) { return std::string(info.param.name); });

// A question asked from inside a dialog: both close, the box first, then the dialog, before
// the window's close runs.
TEST(TermWhileAskingInADialog, TheBoxAndTheDialogUnderItCloseThenTheWindowCloses) {
    test::App();
    TermAsClose term;
    int closes = 0;
    bool modalLeft = false;
    term.CloseWith([&] {
        ++closes;
        if (auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            modalLeft = true;
            modal->accept();
        }
    });
    QDialog dialog;
    MsgResult answer = MsgResult::Yes;
    QTimer::singleShot(0, &dialog, [&] {
        QTimer::singleShot(0, [] { std::raise(SIGTERM); });
        QtMessageSink sink;
        answer = sink.Show("Verwerfen?", "Frage", MsgIcon::Question, MsgButtons::YesNo);
    });
    EXPECT_EQ(dialog.exec(), QDialog::Rejected);
    EXPECT_EQ(answer, MsgResult::No);
    while (closes == 0) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    EXPECT_FALSE(modalLeft);
    EXPECT_EQ(closes, 1);
}

}  // namespace
}  // namespace tavrix::gui
