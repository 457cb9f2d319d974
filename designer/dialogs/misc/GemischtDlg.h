#pragma once
// "Diverses": output texts, wait, fax file conversion, printing and inquiry, text to fax,
// wave volume, length, comment, playback and truncation, temporary and snapshot logs, and
// the audio ports of an IP line.
#include <QtCore/QStringList>

#include "ElementDlg.h"

class QStackedWidget;
class QTreeWidget;
class QTreeWidgetItem;

namespace tavrix::gui {
class FileChooser;
}

namespace tavrix::designer::dialogs {

struct tSoundPort {
    int32_t Port = 0;
    bool Playback = false;  // else a record port
    std::string Name;
};

// What the dialog asks of the machine.
class MiscServices {
public:
    virtual ~MiscServices() = default;
    virtual QStringList PrinterNames() = 0;
    // The ports the telephony library reports; false when it is not bound.
    virtual bool SoundPorts(std::vector<tSoundPort>& ports) = 0;
    virtual gui::FileChooser& Files() = 0;
};
// Qt's printer list, the bound telephony library and Qt's file dialog.
MiscServices& ProgramMiscServices();

class TGemischtDlg : public TElementDlg {
    Q_OBJECT
public:
    static constexpr int kHelpId = 2329;
    static constexpr int kTypeText = 34;  // "Diverses"
    static constexpr qint64 kRootMarker = -1;
    static constexpr qint64 kPlaybackBit = 0x80000000LL;
    explicit TGemischtDlg(DialogContext& ctx);
    void load(const designer::TGemischtDlg& data);
    void store(designer::TGemischtDlg& data) const;

    void AktionComboBoxClick();
    void TreeView1DblClick(QTreeWidgetItem* node);
    void SpeedButton10Click();  // snapshot file

    QComboBox* AktionComboBox;
    QStackedWidget* Notebook1;
    QLineEdit *StatusEdit, *StandardEdit, *ErweitertEdit, *ProjektEdit, *DebugEdit;
    QLineEdit* WartenEdit;
    QLineEdit* SffDateiEdit;
    QComboBox* SffDateiComboBox;
    QCheckBox* SFFLoeschenCheckBox;
    QCheckBox* MultiTiffCheckBox;
    QLineEdit* DruckenEdit;
    QComboBox* DruckenComboBox;
    QComboBox* DruckerComboBox;
    QCheckBox* WaitForResultCheckBox;
    QLineEdit *Edit1, *Edit2, *Edit3, *Edit4, *Edit5, *Edit6, *Edit7, *Edit8, *Edit9, *Edit10, *Edit11, *Edit12, *Edit13;
    QComboBox *ComboBox1, *ComboBox2, *ComboBox3, *ComboBox4, *ComboBox5, *ComboBox6, *ComboBox7, *ComboBox8;
    QCheckBox* CheckBox1;
    QLineEdit* CommentVarEdit;
    QLineEdit* WriteTempLineEdit;
    QLineEdit* SnapshotEdit;
    QPushButton* SpeedButton10;
    QLineEdit *SCLineEdit, *SCInEdit, *SCOutEdit;
    QComboBox *SCInComboBox, *SCOutComboBox;
    QTreeWidget* TreeView1;
    // SpeedButton1 .. SpeedButton11 (index 9, the snapshot's, is SpeedButton10 above).
    std::array<QPushButton*, 11> SpeedButtons{};

protected:
    std::vector<tCheck> Checks() const override;
    tCheckForm Form() const override { return tCheckForm::FirstFailure; }

private:
    // The plain edits and the folder combos with their fields in the element's data.
    std::vector<std::pair<QLineEdit*, std::string designer::TGemischtDlg::*>> EditFields() const;
    std::vector<std::pair<QComboBox*, int designer::TGemischtDlg::*>> ComboFields() const;
    MiscServices& Services() const;
    void FillPrinters();
    void BuildPortTree();
    std::vector<std::string> faxFolders_, waveFolders_, miscFolders_;
};

}  // namespace tavrix::designer::dialogs
