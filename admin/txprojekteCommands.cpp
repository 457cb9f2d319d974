// The number table form's commands: loading, new, edit, remove, start and the direct-dial-in
// settings, each sent to the service as one call.
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QTreeWidget>

#include <memory>

#include "Codec.h"
#include "MessageSink.h"
#include "txRecDef.h"
#include "txServerForm.h"
#include "txprojekte.h"

namespace tavrix::admin {

namespace {
using Stub = TServiceClient::Stub;
using gui::MsgIcon;

// Turns a record into the byte string a request carries; the result is empty when encoding fails.
template <class R>
std::string Packed(const R& rec) {
    std::vector<uint8_t> out;
    if (!service::EncodeRecord(rec, out).ok()) return {};
    return std::string(out.begin(), out.end());
}
}  // namespace

// Loads in a chain: the reply with the count queues one call per entry and one for the
// direct-dial-in settings, and a final marker behind them hands everything to SetTable. The table
// on screen stays as it is until then.
void TProjekteForm::Reload() {
    if (client_.IsReleased()) return;
    // Shared between the callbacks, which run after this method has returned.
    auto entries = std::make_shared<std::vector<service::ProjektEinstellRec>>();
    auto ddi = std::make_shared<service::DDIRec>();
    client_.Call<rpc::Hole_Anzahl_ProjekteRequest, rpc::Hole_Anzahl_ProjekteReply>(
        &Stub::Hole_Anzahl_Projekte, {}, [this, entries, ddi](const rpc::Hole_Anzahl_ProjekteReply& count) {
            // Bounds a count that comes from the service: -1 gives 0 and 500 gives 300, so neither
            // resize nor the loop can run away.
            const int n = std::clamp(count.anzahl(), 0, kMaxEntries);
            // Sized before the calls go out, so each reply can write to its own index.
            entries->resize(static_cast<size_t>(n));
            for (int i = 0; i < n; ++i) {
                rpc::Hole_ProjektRequest r;
                r.set_index(i);
                client_.Call<rpc::Hole_ProjektRequest, rpc::Hole_ProjektReply>(
                    &Stub::Hole_Projekt, r, [entries, i](const rpc::Hole_ProjektReply& p) {
                        (void)service::DecodeRecord(p.projekteinstellrec(), (*entries)[static_cast<size_t>(i)]);
                    });
            }
            client_.Call<rpc::Hole_DDIRecRequest, rpc::Hole_DDIRecReply>(
                &Stub::Hole_DDIRec, {},
                [ddi](const rpc::Hole_DDIRecReply& d) { (void)service::DecodeRecord(d.ddirec(), *ddi); });
            client_.AfterQueued([this, entries, ddi] {
                // The marker also runs after a lost connection, when some replies are missing; a
                // half-filled table must not replace the shown one.
                if (client_.IsReleased()) return;
                SetTable(std::move(*entries), *ddi);
                Q_EMIT Loaded();
            });
        });
}

void TProjekteForm::NeuBtnClick() { Edit(-1); }

// Without a selected row the index is -1, which Edit treats as a new entry.
void TProjekteForm::AendernBtnClick() { Edit(Selected()); }

void TProjekteForm::ListDoubleClicked() {
    const int i = Selected();
    // The button for new entries is disabled when the table is full, but a double click is not, so
    // the limit is checked and reported here.
    if (i < 0 && Entries.size() >= kMaxEntries) {
        sink_.Show(T(kTooMany) + std::to_string(kMaxEntries), main_.Text(kWarning), MsgIcon::Warning);
        return;
    }
    Edit(i);
}

void TProjekteForm::Edit(int index) {
    if (!editor) return;
    if (index >= 0) {
        // The editor works on a copy, so a cancelled dialog leaves Entries untouched.
        service::ProjektEinstellRec entry = Entries[static_cast<size_t>(index)];
        if (editor(entry, index)) Store(std::move(entry), index);
        return;
    }
    // A new entry starts with an id no entry uses.
    rpc::Teste_Projekt_IDRequest r;
    r.set_index(-1);
    r.set_projektid(0);
    client_.Call<rpc::Teste_Projekt_IDRequest, rpc::Teste_Projekt_IDReply>(
        &Stub::Teste_Projekt_ID, r, [this](const rpc::Teste_Projekt_IDReply& id) {
            service::ProjektEinstellRec entry;
            entry.active_id = id.projektid();
            // Room is checked after the editor has returned, so a table that filled up in the
            // meantime takes no further entry.
            if (!editor(entry, -1) || Entries.size() >= kMaxEntries) return;
            Store(std::move(entry), -1);
        });
}

// The id another entry already uses is only kept when the user says so.
void TProjekteForm::Store(service::ProjektEinstellRec entry, int index) {
    rpc::Teste_Projekt_IDRequest r;
    r.set_index(index);
    r.set_projektid(entry.active_id);
    client_.Call<rpc::Teste_Projekt_IDRequest, rpc::Teste_Projekt_IDReply>(
        &Stub::Teste_Projekt_ID, r, [this, entry, index](const rpc::Teste_Projekt_IDReply& id) mutable {
            // An answer that differs from the requested id means it is taken and names a
            // replacement. With 7 requested and 9 returned the question shows "[9]"; Yes stores 9,
            // any other answer keeps 7.
            if (id.projektid() != entry.active_id &&
                sink_.Show(T(kIdTaken) + " [" + std::to_string(id.projektid()) + "]", main_.Text(kAttention),
                           MsgIcon::Question, gui::MsgButtons::YesNo) == gui::MsgResult::Yes)
                entry.active_id = id.projektid();
            Send(std::move(entry), index);
        });
}

// Changes Entries at once and sends the call afterwards; the reply only supplies the element count
// and a possible error, then redraws the list.
void TProjekteForm::Send(service::ProjektEinstellRec entry, int index) {
    const bool isNew = index < 0;
    if (isNew) {
        // Checked again because the id query and its question lie between Edit and this point.
        if (Entries.size() >= kMaxEntries) return;
        Entries.push_back(entry);
        index = static_cast<int>(Entries.size()) - 1;
        UpdateButtons();
    } else {
        Entries[static_cast<size_t>(index)] = entry;
    }
    const QTreeWidgetItem* current = ListView1->currentItem();
    // The row to select again after the redraw; a new entry, or a list without a current row,
    // selects none.
    const int position = isNew || !current ? -1 : ListView1->indexOfTopLevelItem(const_cast<QTreeWidgetItem*>(current));
    auto done = [this, index, isNew, position](int32_t elements, int32_t handback, const std::string& error) {
        // Entries may have been removed or reloaded before the reply arrives, so the index can lie
        // past the end.
        if (index >= static_cast<int>(Entries.size())) return;
        Entries[static_cast<size_t>(index)].ElementCount = elements;
        // A failure is reported, but the entry stays in the list.
        if (handback != 0)
            sink_.Show(T(isNew ? kCreateFailed : kUpdateFailed) + "\n" + gui::FromQString(QString::fromStdString(error)).bytes,
                       main_.Text(kWarning), MsgIcon::Warning);
        RefreshList(position);
    };
    if (isNew) {
        rpc::Neues_ProjektRequest r;
        r.set_projekteinstellrec(Packed(entry));
        client_.Call<rpc::Neues_ProjektRequest, rpc::Neues_ProjektReply>(
            &Stub::Neues_Projekt, r,
            [done](const rpc::Neues_ProjektReply& p) { done(p.elementcount(), p.handback(), p.errstring()); });
    } else {
        rpc::Bearbeite_ProjektRequest r;
        r.set_index(index);
        r.set_projekteinstellrec(Packed(entry));
        client_.Call<rpc::Bearbeite_ProjektRequest, rpc::Bearbeite_ProjektReply>(
            &Stub::Bearbeite_Projekt, r,
            [done](const rpc::Bearbeite_ProjektReply& p) { done(p.elementcount(), p.handback(), p.errstring()); });
    }
}

void TProjekteForm::LoeschenBtnClick() {
    const int i = Selected();
    if (i < 0) return;
    // A reference into Entries, valid only until the erase below.
    const auto& entry = Entries[static_cast<size_t>(i)];
    if (sink_.Show(T(kRemove) + "\"" + runtime::StripFileExtension(entry.project) + "\"", main_.Text(kAttention),
                   MsgIcon::Question, gui::MsgButtons::YesNo) != gui::MsgResult::Yes)
        return;
    // Taken before the list is rebuilt, so the row that moves up into the gap becomes the selected
    // one.
    const int position = ListView1->indexOfTopLevelItem(ListView1->currentItem());
    rpc::Loesche_ProjektRequest r;
    r.set_index(i);
    // The list does not wait for a reply. Calls go out in order, so the indices of later calls
    // already count without this entry, as Entries does.
    client_.Call(&Stub::Loesche_Projekt, r);
    Entries.erase(Entries.begin() + i);
    UpdateButtons();
    RefreshList(position);
}

void TProjekteForm::StartButtonClick() {
    const int i = Selected();
    if (i < 0) return;
    rpc::Starte_Aktives_ProjektRequest r;
    r.set_index(i);
    client_.Call<rpc::Starte_Aktives_ProjektRequest, rpc::Starte_Aktives_ProjektReply>(
        &Stub::Starte_Aktives_Projekt, r, [this](const rpc::Starte_Aktives_ProjektReply& s) {
            // Values below 1 count as not started, and the message shows the value.
            if (s.gestartet() < 1)
                sink_.Show(T(kStartFailed) + std::to_string(s.gestartet()), main_.Text(kWarning), MsgIcon::Warning);
        });
}

bool TProjekteForm::ApplyDdi() {
    // Works on a copy, so an invalid field leaves DDI and the service unchanged, even if the field
    // before it was fine.
    service::DDIRec ddi = DDI;
    for (auto [edit, label, field] : {std::tuple{DDiLaengeEdit, Label1, &ddi.ddilength},
                                      std::tuple{DDITimeoutEdit, Label2, &ddi.dditimeout}}) {
        bool ok = false;
        // Surrounding blanks are accepted, so " 5 " gives 5; an empty field fails.
        const int value = edit->text().trimmed().toInt(&ok, 10);
        if (!ok) {
            std::string text = T(kNoNumber);
            const auto at = text.find("%s");
            // Puts the caption of the rejected field in place of the first "%s" of the message.
            if (at != std::string::npos) text.replace(at, 2, gui::FromQString(label->text()).bytes);
            sink_.Show(text, main_.Text(kWarning), MsgIcon::Warning);
            return false;
        }
        *field = value;
    }
    // Three radio buttons map to two flags, the reverse of SetTable: MSN clears ddi, the fixed
    // variant sets ddi alone, the variable one sets ddi and ddivar.
    ddi.ddi = !MSNRadio->isChecked();
    ddi.ddivar = DDIVarRadio->isChecked();
    // A timeout of 0 or less is corrected to 5, in the field too, and the settings are still sent.
    if (ddi.dditimeout < 1) {
        ddi.dditimeout = 5;
        DDITimeoutEdit->setText(QStringLiteral("5"));
        sink_.Show(T(kTimeoutReset), main_.Text(kWarning), MsgIcon::Warning);
    }
    DDI = ddi;
    rpc::Setze_DDIRecRequest r;
    r.set_ddirec(Packed(DDI));
    client_.Call(&Stub::Setze_DDIRec, r);
    // True means the settings were valid and handed to the client, not that the service has
    // answered.
    return true;
}

}  // namespace tavrix::admin
