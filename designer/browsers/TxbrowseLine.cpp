/*
 * Adapts the telephony library's line object to the interface the recording object works with.
 * MakeTelephoneLine is the way in: it checks for a controller, initialises the library, then
 * creates the line on the message target and hands the adapter out only if that succeeded. Calls
 * that act on the line or convert a file pass through Keep, which stores the library's code in
 * LastResult and returns it as well.
 */
#include "TxbrowseLine.h"

#include "oisdn32.h"

namespace tavrix::designer {

namespace {

constexpr const char* kAppKind = "tavrixsdk";
constexpr const char* kAppName = "Tavrix SDK Ansagen";

class tOISDNBrowserLine : public tBrowserLine {
public:
    // This also runs for a line whose Create failed, because MakeTelephoneLine then drops the
    // object.
    ~tOISDNBrowserLine() override { line_.Destroy(); }
    int32_t Create(runtime::MessageTarget& target, int32_t controller) {
        return line_.Create(target, controller, kAppKind, kAppName);
    }
    int32_t Connect(const std::string& number, const std::string& ownNumber) override {
        line_.RenewActiveCallback();
        return Keep(line_.Connect(number, 2, ownNumber, "", "", "", "", 0, 0, 0));
    }
    int32_t Disconnect() override { return Keep(line_.Disconnect(0)); }
    int32_t SendWave(const std::string& file) override {
        int32_t pos = 0;
        return Keep(line_.SendWave(file, 0, pos));
    }
    int32_t StopWave() override {
        int32_t count = 0, pos = 0;
        return Keep(line_.StopWave(true, false, count, pos));
    }
    int32_t RecordWave(const std::string& file, int32_t format) override {
        return Keep(line_.RecordWave(file, 0, 0, format, 0, ""));
    }
    int32_t StopRecord() override { return Keep(line_.StopRecord(0)); }
    int32_t DisconnectReason() override { return line_.GetDisconnectReason(); }
    // A plain query: its code goes straight back, and LastResult keeps the code of the last
    // action.
    int32_t WaveInfo(const std::string& file, int32_t& lengthMs, int32_t& rate, int32_t& format) override {
        return runtime::ZELO32_WAVEINFO(line_.Handle, file.c_str(), nullptr, nullptr, &lengthMs, &rate, &format, 0);
    }
    int32_t Convert(const std::string& source, const std::string& target, int32_t code) override {
        return Keep(runtime::ZELO32_CONVERT(line_.Handle, source.c_str(), target.c_str(), "",
                                            static_cast<uint32_t>(code)));
    }

private:
    int32_t Keep(int32_t r) { return LastResult = r; }
    runtime::tOISDN line_;
};

}  // namespace

std::unique_ptr<tBrowserLine> MakeTelephoneLine(runtime::MessageTarget& target, int32_t controller) {
    if (runtime::ControllerList.Count() == 0) return nullptr;
    const int32_t channels = 0;
    // Initialisation has to come before Create, which registers the line under the same two
    // application names.
    runtime::ZELO32_INIT(&channels, 1, kAppKind, kAppName, 0, 0, 0, 0, 0, 0, 0);
    auto line = std::make_unique<tOISDNBrowserLine>();
    if (line->Create(target, controller) != 0) return nullptr;
    return line;
}

}  // namespace tavrix::designer
