#include "QtMessageTarget.h"

#include <QtCore/QCoreApplication>

#include <cstdio>
#include <exception>

#include "txRecDef.h"

namespace tavrix::runtime {

namespace {

const QEvent::Type kMessageEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

class MessageEvent : public QEvent {
public:
    explicit MessageEvent(const Message& m) : QEvent(kMessageEvent), message(m) {}
    Message message;
};

void ProcessQtEvents(void*) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

}  // namespace

QtMessageTarget::QtMessageTarget(MessageHandler handler, QObject* parent)
    : QObject(parent), onMessage_(std::move(handler)) {}

void QtMessageTarget::post(uint32_t id, uintptr_t wParam, intptr_t lParam) {
    // Events of one priority to one receiver are delivered in the order they were posted.
    QCoreApplication::postEvent(this, new MessageEvent(Message{id, wParam, lParam}));
}

void QtMessageTarget::InstallMessagePump() {
    SetThreadMessagePump(&ProcessQtEvents, nullptr);
}

bool QtMessageTarget::event(QEvent* e) {
    if (e->type() != kMessageEvent) return QObject::event(e);
    const Message& m = static_cast<MessageEvent*>(e)->message;
    try {
        if (onMessage_) onMessage_(m);
    } catch (const std::exception& ex) {
        if (onError_) onError_(ex.what());
        else std::fprintf(stderr, "message handler: %s\n", ex.what());
    } catch (...) {
        if (onError_) onError_("unknown exception");
        else std::fprintf(stderr, "message handler: unknown exception\n");
    }
    return true;
}

}  // namespace tavrix::runtime
