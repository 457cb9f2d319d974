// What the elements ask of the service (kit::tElementService), answered by the engine.
#include "txServel.h"

#include <memory>

#include "tavrix/platform/PathMap.h"

namespace tavrix::service {

int32_t TTavrixService::NumberOfLines() const { return Lines.Count(); }

void TTavrixService::StatusPanelAusgabe(int32_t index, const std::string& text) {
    Admin().StatusPanelAusgabe(index, text);
}

void TTavrixService::ProjektPanelAusgabe(int32_t line, const std::string& text) {
    Admin().ProjektPanelAusgabe(line, text);
}

// These getters read the settings at each call and cache nothing, so a changed setting shows at
// the next call.
bool TTavrixService::DdiOn() const { return settings_.Ddi.ddi; }
int32_t TTavrixService::OtherRejectCause() const { return settings_.General.OtherRej; }
int32_t TTavrixService::ThreadPrioritySetting() const { return settings_.General.threads_priority; }
int32_t TTavrixService::MaxProjectDepth() const { return settings_.MaxProjectDepth; }
bool TTavrixService::BusEnabled() const { return settings_.BusEnabled; }
bool TTavrixService::PopupEnabled() const { return settings_.ActivatePopup; }

// The project services' folder wins; DataPath answers only while that one is empty.
std::string TTavrixService::DataDirectory() const {
    return ProjectServices.DataDir.empty() ? DataPath : ProjectServices.DataDir;
}

std::string TTavrixService::NativeDataDirectory() const { return DataPathNative; }

platform::Status TTavrixService::MapPath(std::string_view stored, std::string& native) const {
    return ProjectServices.MapPath(stored, native);
}

// The returned function owns all it uses and does not capture the service, so later changes to
// ProjectServices do not reach it. With no mapper set the result is a default-constructed mapping,
// so test it before calling.
kit::tElementService::tPathMapping TTavrixService::PathMappingCopy() const {
    if (!ProjectServices.Mapper) return {};
    // This copies the mapper itself, not just the pointer; copies of the returned function share
    // this one const object, and the last one frees it.
    auto mapper = std::make_shared<const platform::PathMapper>(*ProjectServices.Mapper);
    return [mapper, dataDir = ProjectServices.DataDir](std::string_view stored, std::string& native) {
        return MapStoredPath(mapper.get(), dataDir, stored, native);
    };
}

platform::Status TTavrixService::PlaySignal(const std::string& path) { return Signal().play(path); }

std::vector<std::string> TTavrixService::InstalledSpeechContexts() const { return InstalledContexts; }

std::vector<std::string> TTavrixService::TtsModels() const { return TtsModelFiles; }

// Null when the bus in use does not also implement kit::tElementBus, so callers must check the
// result.
kit::tElementBus* TTavrixService::ElementBus() { return dynamic_cast<kit::tElementBus*>(&Bus()); }

// Without a TCP server, fn is not called at all.
void TTavrixService::WalkPopUpClients(const std::function<void(kit::tPopUpClient&)>& fn) {
    if (TcpServer) TcpServer->WalkPopUpClients(fn);
}

}  // namespace tavrix::service
