#pragma once
// Placeholders that keep a place in a flow chart for a function the service does not offer:
// Exchange (type 40), Notes (type 41) and ACD (type 46). Each carries only an action number.
#include "txelemen.h"

namespace tavrix::designer {

template <class E>
class tPlaceholderElement : public tFieldElement<E> {
public:
    using tFieldElement<E>::tFieldElement;
    static std::span<const tField<E>> Fields() {
        static const tField<E> fields[] = {
            {.Key = "action", .Form = tLineForm::IntBlank, .Value = &E::Action},
        };
        return fields;
    }
    int32_t Action = 0;

protected:
    // Name and action only: the Exchange and Notes dialogs cannot change stop-on-disconnect.
    template <class Dlg>
    bool EditNameAndAction(int X, int Y) {
        Dlg dlg;
        return this->template EditWith<Dlg>(
            X, Y, dlg,
            [this](Dlg& d) {
                d.BezeichnerEdit = this->Name;
                d.AktionComboBox = Action;
                d.Notebook1PageIndex = Action;
            },
            [this](const Dlg& d) {
                this->Name = Cut(d.BezeichnerEdit, MaxElementNameLength);
                Action = d.AktionComboBox;
                return true;
            });
    }
};

class tExchangeElement : public tPlaceholderElement<tExchangeElement> {
public:
    static constexpr int Type = 40;
    explicit tExchangeElement(tElementHost* owner) : tPlaceholderElement(owner) { InitFields(); }
    TX_DESIGNER_CREATE(tExchangeElement)
    int ClassType() const override { return Type; }
    bool Edit(int X, int Y) override;
};

class tNotesElement : public tPlaceholderElement<tNotesElement> {
public:
    static constexpr int Type = 41;
    explicit tNotesElement(tElementHost* owner) : tPlaceholderElement(owner) { InitFields(); }
    TX_DESIGNER_CREATE(tNotesElement)
    int ClassType() const override { return Type; }
    bool Edit(int X, int Y) override;
};

class tACDElement : public tPlaceholderElement<tACDElement> {
public:
    static constexpr int Type = 46;
    explicit tACDElement(tElementHost* owner) : tPlaceholderElement(owner) { InitFields(); }
    TX_DESIGNER_CREATE(tACDElement)
    int ClassType() const override { return Type; }
    bool Edit(int X, int Y) override;
};

}  // namespace tavrix::designer
