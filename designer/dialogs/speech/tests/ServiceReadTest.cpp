// What the speech and read-out dialogs store, as the service reads it from the element's block.
#include <sstream>

#include "DialogsTestSupport.h"
#include "ReadOutElement.h"
#include "SpeechElements.h"
#include "Txlesen.h"
#include "txElementsReadOut.h"
#include "txElementsSpeech.h"
#include "txRecDef.h"
#include "txhintergrunddlg.h"
#include "txttsdlg.h"

namespace tavrix::designer::dialogs::test {
namespace {

// The service's element read line by line from the designer's block; position and link lines
// belong to the loader.
template <class S>
std::unique_ptr<S> ServiceRead(const std::string& block) {
    auto s = std::make_unique<S>();
    std::istringstream in(block + "\r\n");
    const service::tParseContext context{false, nullptr};
    std::vector<std::string> tokens;
    int line = 0;
    while (runtime::TokenizeScriptLine(in, tokens, line, true)) {
        if (tokens.empty()) continue;
        const std::string key = tokens[0];
        if (key == "element" || key == "end" || key.starts_with("xpos") || key.starts_with("ypos")) continue;
        EXPECT_TRUE(s->ParseParam(tokens, context)) << key;
    }
    return s;
}

using ServiceRead_ = DialogsTest;

TEST_F(ServiceRead_, SpeechBackgroundAndReadOut) {
    auto& t = New<tTTSElement>(tTTSElement::Type, 10, 10);
    Drive<TTTSDlg>([](TTTSDlg& d) {
        d.Quelle2RadioButton->click();
        d.QuelleMemo->setPlainText(QStringLiteral("\"Hallo\""));
        d.Ziel1RadioButton->click();
        Type(d.ZielDateiEdit, "\"aus\"");
        d.ZielDateiComboBox->setCurrentIndex(1);
        d.SpracheComboBox->setEditText(QStringLiteral("\"English\""));
        d.SprecherComboBox->setEditText(QStringLiteral("\"John\""));
        d.ContextComboBox->setEditText(QStringLiteral("\"Standard\""));
        Type(d.VolumeEdit, "3");
        d.GenerierungComboBox->setCurrentIndex(1);
        Type(d.WoerterbuchEdit, "\"orte\"");
        d.WoerterbuchComboBox->setCurrentIndex(1);
        ClickOk(d);
    });
    ASSERT_TRUE(t.Edit(11, 11));
    const auto st = ServiceRead<service::tTTSElement>(Block(t));
    EXPECT_EQ(st->SourceKind, 1);
    EXPECT_EQ(st->DestKind, 0);
    EXPECT_EQ(st->SourceExpr, "\"Hallo\"");
    EXPECT_EQ(st->DestFile, (tFileRef{"\"aus\"", 1}));
    EXPECT_EQ(st->LanguageExpr, "\"English\"");
    EXPECT_EQ(st->VoiceExpr, "\"John\"");
    EXPECT_EQ(st->ContextExpr, "\"Standard\"");
    EXPECT_EQ(st->VolumeExpr, "3");
    EXPECT_EQ(st->Generation, 1);
    EXPECT_EQ(st->DictFile, (tFileRef{"\"orte\"", 1}));

    auto& h = New<tHintergrundElement>(tHintergrundElement::Type, 10, 10);
    Drive<THintergrundDlg>([](THintergrundDlg& d) {
        Type(d.WaveFileEdit, "\"musik\"");
        d.VolumeComboBox->setCurrentIndex(2);
        d.AktionComboBox->setCurrentIndex(1);
        ClickOk(d);
    });
    ASSERT_TRUE(h.Edit(11, 11));
    const auto sh = ServiceRead<service::tHintergrundElement>(Block(h));
    EXPECT_EQ(sh->Action, 1);
    EXPECT_EQ(sh->File, (tFileRef{"\"musik\"", 0}));
    EXPECT_EQ(sh->VolumeStep, 2);

    auto& r = New<tVorleseElement>(tVorleseElement::Type, 10, 10);
    Drive<TVorleseDlg>([](TVorleseDlg& d) {
        d.ListeButton->click();
        Type(d.StringListeEdit, "dateien!");
        Type(d.AusdruckEdit, "\"12,50\"");
        d.BetragRadioButton->click();
        d.SpracheComboBox->setCurrentIndex(1);
        d.WaehrungComboBox->setCurrentIndex(2);
        d.GenderComboBox->setCurrentIndex(1);
        ClickOk(d);
    });
    ASSERT_TRUE(r.Edit(11, 11));
    const auto sr = ServiceRead<service::tVorleseElement>(Block(r));
    EXPECT_TRUE(sr->InList);
    EXPECT_EQ(sr->ListVariable, "dateien!");
    EXPECT_EQ(sr->Expression, "\"12,50\"");
    EXPECT_TRUE(sink.shown().empty());
    EXPECT_EQ(sr->Mode, tVorleseElement::AsAmount);
    EXPECT_EQ(sr->LanguageExpr, "QX_English");
    EXPECT_EQ(sr->CurrencyExpr, "QX_USD");
    EXPECT_TRUE(sr->Female);
}

}  // namespace
}  // namespace tavrix::designer::dialogs::test
