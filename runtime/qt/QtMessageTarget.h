#pragma once
// Posted messages for the Qt programs: a MessageTarget whose messages arrive, in the order of
// posting, on the thread of this object through the Qt event loop.
#include <QtCore/QEvent>
#include <QtCore/QObject>

#include <functional>
#include <string_view>

#include "EngineLoop.h"

namespace tavrix::runtime {

class QtMessageTarget : public QObject, public MessageTarget {
public:
    using MessageHandler = std::function<void(const Message&)>;
    using ErrorReporter = std::function<void(std::string_view what)>;

    explicit QtMessageTarget(MessageHandler handler, QObject* parent = nullptr);

    // Any thread; never blocks, never drops.
    void post(uint32_t id, uintptr_t wParam, intptr_t lParam) override;
    void SetErrorReporter(ErrorReporter r) { onError_ = std::move(r); }  // default: stderr

    // Makes PumpMessages on the calling thread process the Qt events waiting for it.
    static void InstallMessagePump();

protected:
    bool event(QEvent* e) override;

private:
    MessageHandler onMessage_;
    ErrorReporter onError_;
};

}  // namespace tavrix::runtime
