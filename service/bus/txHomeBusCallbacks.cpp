// The bus binding's callbacks (library thread), the hand-over of the bus, and the engine's
// delivery of what the callbacks decided.
#include <algorithm>

#include <fmt/format.h>

#include "ParserVars.h"
#include "tavrix/platform/Debug.h"
#include "txHomeBus.h"
#include "txLine.h"
#include "txServel.h"
#include "txServelProcess.h"

namespace tavrix::service {

namespace {

// Decides on the library's thread who gets the bus and what each line is told, and carries that
// out on the engine's thread. OnTelegram and OnInfo change the state under BusLock and queue
// deliveries and routings; PostDeliveries then wakes the engine, whose Deliver empties both
// queues. Methods ending in Locked expect the caller to hold BusLock, which is not recursive, so
// PostDeliveries and calls into a line come after it is released. State 1 is a free bus, 2 a held
// one, 3 to 5 a wait for a reply, and 6 a lost connection.
constexpr size_t kMaxQueuedRoutings = 256;
constexpr int32_t kPasswordAccepted = 700;
constexpr int32_t kConnected = 701;

// These three start results send Route on to another line; every other result, success included,
// ends its search.
bool TryNextLine(int32_t result) { return result == -3 || result == -17 || result == -23; }

}  // namespace

// ---- Under BusLock ------------------------------------------------------------------------

tHomeBusBinding::tDelivery tHomeBusBinding::EventFor(tElementLine* line, uint16_t event) {
    tDelivery d;
    d.Line = line;
    d.Event = event;
    return d;
}

void tHomeBusBinding::ClearExpectationLocked() {
    targetVar_ = byteVar1_ = byteVar2_ = nullptr;
    expectedSource_ = 0;
}

void tHomeBusBinding::QueueLocked(tDelivery d) { deliveries_.push_back(std::move(d)); }

// The first waiting line gets the bus, or the bus is free.
void tHomeBusBinding::HandOnLocked() {
    currentLine_ = nullptr;
    // State 1 is set only when nobody waits, so a newcomer in TakeOrQueue cannot overtake the
    // queue.
    if (waitQueue_.empty()) {
        busState_ = 1;
        return;
    }
    currentLine_ = waitQueue_.front();
    waitQueue_.pop_front();
    busState_ = 2;
    // The new holder has not reacted yet. TakeOrQueue or Send sets this to true; if neither
    // happens while evBusFree is handled, Deliver passes the bus on.
    claimed_ = false;
    tDelivery d = EventFor(currentLine_, evBusFree);
    // Each hand-over gets a new number, so an old evBusFree cannot be mistaken for a later one to
    // the same line.
    d.HandOver = ++handOver_;
    QueueLocked(std::move(d));
}

// False when no line holds the bus (nothing to hand on).
bool tHomeBusBinding::ReleaseLocked(uint16_t event, tDelivery reply) {
    if (currentLine_ == nullptr) return false;
    reply.Line = currentLine_;
    reply.Event = event;
    // Queued before HandOnLocked, so the old holder hears of its result before the next line hears
    // evBusFree. The expectation is cleared in between, so the next holder does not inherit the
    // old one's source and variables.
    QueueLocked(std::move(reply));
    ClearExpectationLocked();
    HandOnLocked();
    return true;
}

void tHomeBusBinding::ReleaseBus(uint16_t event) {
    {
        std::lock_guard lock(BusLock);
        if (!ReleaseLocked(event, {})) return;
    }
    PostDeliveries();
}

void tHomeBusBinding::PostDeliveries() {
    {
        std::lock_guard lock(BusLock);
        // One message is enough for everything queued: three telegrams arriving before Deliver
        // runs cause a single post.
        if (deliveryPosted_ || (deliveries_.empty() && routings_.empty())) return;
        deliveryPosted_ = true;
    }
    engine_.Loop().post(runtime::msg::TAVRIXMSG, kBusDeliveryKind, 0);
}

// ---- Library thread -----------------------------------------------------------------------

void tHomeBusBinding::OnTelegram(const tBusTelegram& t) {
    const auto d = [&t](size_t i) { return static_cast<int64_t>(t.Data[i]); };
    {
        std::lock_guard lock(BusLock);
        // A reply counts only while a line holds the bus, and it must come from the expected
        // source and be addressed to this object or to everyone.
        const bool fromExpected = currentLine_ != nullptr && t.Source == expectedSource_ &&
                                  (t.Destination == objectAddress_ ||
                                   t.Destination == tBusTelegram::kBroadcast);
        tDelivery reply;
        reply.Store = true;
        reply.Hex = t.HexText();
        reply.Target = targetVar_;
        reply.Var1 = byteVar1_;
        reply.Var2 = byteVar2_;
        bool delivered = false;
        if (busState_ == 3 && fromExpected && t.Length >= 4 &&
            (t.Data[0] == 0x37 || t.Data[0] == 0x41)) {
            // Data 37 01 2C 05 gives 1 * 256 + 44 = 300, with 5 as the second byte. Byte1 stays
            // empty, so its variable is not touched.
            reply.Value = d(1) * 256 + d(2);
            reply.Byte2 = t.Data[3];
            delivered = true;
        } else if (busState_ == 4 && fromExpected && t.Length >= 5 && t.Data[0] == 0x65) {
            // Data 65 02 03 01 00 gives the value 256 and the bytes 2 and 3. The value ends at
            // index 4, hence the minimum length of 5.
            reply.Value = d(3) * 256 + d(4);
            reply.Byte1 = t.Data[1];
            reply.Byte2 = t.Data[2];
            delivered = true;
        } else if (busState_ == 5 && fromExpected) {
            // State 5 accepts any content, so there is no number to extract: a text or list target
            // receives the hexadecimal data, and an integer target keeps its value.
            reply.IntTarget = false;
            delivered = true;
        }
        if (delivered) ReleaseLocked(evBusReply, std::move(reply));
        // Every telegram is also offered for routing, even one that was just used as a reply. At
        // 256 waiting entries new ones are dropped, which bounds the queue if the engine falls
        // behind.
        if (routings_.size() < kMaxQueuedRoutings)
            routings_.push_back({t.Source, t.Destination, t.HexText()});
        else
            platform::debugOutput("n4h: routing queue full, telegram not routed\n");
    }
    PostDeliveries();
}

void tHomeBusBinding::OnInfo(int32_t code, int32_t value) {
    platform::debugOutput(fmt::format("### cb_info:{},{}\n", code, value));
    if (code == -700) {
        // Values -702 and -703 have texts of their own; any other value uses 1220 with the number
        // appended.
        const int index = value == -702 ? 1218 : value == -703 ? 1219 : 1220;
        engine_.SystemMessage(engine_.Text(index) +
                              (index == 1220 ? std::to_string(value) : std::string()));
        return;
    }
    if (code == -403 || code == -404) {
        int32_t state;
        {
            std::lock_guard lock(BusLock);
            // Copied out so that the reports below, which call into the engine, run without
            // BusLock.
            state = busState_;
        }
        // State 0 means the first opening failed, 1 to 4 that a working connection broke. From 5
        // up nothing is reported.
        if (state <= 0)
            Report(881, std::to_string(code));
        else if (state <= 4)
            Report(880, "");
        {
            std::lock_guard lock(BusLock);
            // A line that waits for any telegram also learns that none will come.
            if (currentLine_ != nullptr && busState_ >= 2 && busState_ <= 5)
                QueueLocked(EventFor(currentLine_, evBusFailed));
            // The holder is dropped without handing on, since there is no bus to give. The wait
            // queue stays as it is and is served after the next connection.
            currentLine_ = nullptr;
            ClearExpectationLocked();
            reconnectCountdown_ = 10;
            // State 6 asks CycleTick to close the connection on the engine's thread; this callback
            // does not close it itself.
            busState_ = 6;
        }
        PostDeliveries();
        return;
    }
    {
        std::lock_guard lock(BusLock);
        if (code == kConnected) {
            // A new connection serves the first waiting line or marks the bus free. State 5 with a
            // holder is a line waiting for a telegram, so its bus is not given away.
            if (busState_ == 0 || (busState_ == 5 && currentLine_ == nullptr)) HandOnLocked();
        } else if (code == 1 && value == 0 && busState_ == 2) {
            // The holder's telegram is confirmed and no reply was expected. The empty delivery has
            // Store false, so the event arrives without any variable being written.
            ReleaseLocked(evBusReply, {});
        } else if (code == -1 && busState_ >= 2 && busState_ <= 4) {
            ReleaseLocked(evBusFailed, {});
        }
    }
    PostDeliveries();
}

int32_t tHomeBusBinding::OnPassword(std::string_view text) {
    std::lock_guard lock(BusLock);
    return text == peerPassword_ ? kPasswordAccepted : -kPasswordAccepted;
}

// ---- Engine thread ------------------------------------------------------------------------

void tHomeBusBinding::Leave(tElementLine& line) {
    {
        std::lock_guard lock(BusLock);
        waitQueue_.erase(std::remove(waitQueue_.begin(), waitQueue_.end(), &line),
                         waitQueue_.end());
        // Queued events go even if the line is not the holder: it may have released the bus
        // already and still have a reply pending, whose variables must no longer be written.
        deliveries_.erase(std::remove_if(deliveries_.begin(), deliveries_.end(),
                                         [&](const tDelivery& d) { return d.Line == &line; }),
                          deliveries_.end());
        // A line that was only waiting is finished here; the bus stays with its holder.
        if (currentLine_ != &line) return;
        ClearExpectationLocked();
        HandOnLocked();
    }
    PostDeliveries();
}

namespace {

// The refusal's words when the reply did not fit its variable (a list at its bound).
std::string StoreReply(runtime::tVar* target, runtime::tVar* var1, runtime::tVar* var2, int64_t value,
                       const std::string& hex, bool intTarget, std::optional<uint8_t> b1,
                       std::optional<uint8_t> b2) {
    std::string refusal;
    if (auto* l = runtime::AsListVar(target))
        refusal = runtime::AppendToList(*l, {hex}, "Bus");
    else if (auto* s = runtime::AsStrVar(target))
        refusal = runtime::WriteText(*s, hex, "Bus");
    else if (auto* i = runtime::AsIntVar(target); i && intTarget)
        i->Value = value;
    // Each byte is written only if the telegram form supplied it and its variable is an integer.
    if (auto* v = runtime::AsIntVar(var1); v && b1) v->Value = *b1;
    if (auto* v = runtime::AsIntVar(var2); v && b2) v->Value = *b2;
    return refusal;
}

}  // namespace

void tHomeBusBinding::Deliver() {
    {
        std::lock_guard lock(BusLock);
        // Reset before the queues are emptied, so anything queued from now on can post a new
        // message. Resetting it afterwards could leave a late entry without a wake-up; an extra
        // message merely finds empty queues.
        deliveryPosted_ = false;
    }
    // One at a time: a line that ends its call on one event takes its later ones with it.
    for (;;) {
        tDelivery d;
        {
            std::lock_guard lock(BusLock);
            if (deliveries_.empty()) break;
            // Taken out and the lock released before the line is called, because its handler may
            // call TakeOrQueue, Send or Leave, which lock again.
            d = std::move(deliveries_.front());
            deliveries_.pop_front();
        }
        if (d.Store)
            if (std::string refusal = StoreReply(d.Target, d.Var1, d.Var2, d.Value, d.Hex, d.IntTarget, d.Byte1, d.Byte2);
                !refusal.empty())
                d.Line->Trace(refusal);
        // Cleared before the event, so that a handler which sets it again for a new wait keeps its
        // value.
        d.Line->ThreadActive = false;
        d.Line->HandleEvent(d.Event);
        // If hand-over 7 went to this line and its handler did not use the bus, Leave gives it to
        // the next one, whose evBusFree this same loop then delivers. If the line has already
        // left, or holds the bus by a later hand-over, the check fails and nothing is taken away.
        if (d.Event == evBusFree && Unclaimed(*d.Line, d.HandOver)) Leave(*d.Line);
    }
    for (;;) {
        tRouting r;
        {
            std::lock_guard lock(BusLock);
            if (routings_.empty()) break;
            r = std::move(routings_.front());
            routings_.pop_front();
        }
        Route(r);
    }
}

bool tHomeBusBinding::Unclaimed(tElementLine& line, uint64_t handOver) const {
    std::lock_guard lock(BusLock);
    return currentLine_ == &line && handOver_ == handOver && !claimed_;
}

void tHomeBusBinding::Route(const tRouting& r) {
    if (!engine_.LinesEnabled) return;
    const int entry = ServiceProcess().N4HProjects.FindEntry(r.Source, r.Destination);
    if (entry < 0) return;
    tActiveStartRequest req;
    req.NumberIndex = entry;
    req.ProjectId = 0;
    req.ParamStr = r.Hex;
    // Source 0x0102 and destination 0x7FFF become 0x01027FFF. The shift is done unsigned because a
    // source from 0x8000 up would not fit a signed one.
    req.ParamInt = static_cast<int32_t>(static_cast<uint32_t>(r.Source) << 16 | r.Destination);
    req.Kind = -4;
    // Held over the whole search, so no other start under this lock can come between finding a
    // line idle and starting on it.
    std::lock_guard lock(ActiveStartLock());
    // Searches from the highest line down and skips busy ones. If no line takes the start, the
    // telegram is dropped without another attempt.
    for (int i = engine_.Lines.Count() - 1; i >= 0; --i) {
        tLine& line = engine_.Lines[i];
        if (line.ProjectState() != psIdle) continue;
        if (!TryNextLine(line.ActiveStart(req))) return;
    }
}

}  // namespace tavrix::service
