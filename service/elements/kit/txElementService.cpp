/*
 * Holds two process-wide pointers, to the installed service and the installed settings, that
 * threads read without a lock. Neither object is owned here, so an installed object must outlive
 * its use or be replaced first.
 */
#include "txElementService.h"

#include <atomic>

namespace tavrix::service::kit {

namespace {

std::atomic<tElementService*> gService{nullptr};

// An unread configuration block: no protocol logs, no data directory, bus addresses 0.
class tDefaultSettings : public tElementSettings {
public:
    bool LogSmtp() const override { return false; }
    bool LogPop3() const override { return false; }
    bool LogFtp() const override { return false; }
    bool LogHttp() const override { return false; }
    bool ReplaceCrLf() const override { return false; }
    std::string DataPath() const override { return {}; }
    uint16_t BusModuleAddress() const override { return 0; }
    uint16_t BusObjectAddress() const override { return 0; }
};

const tDefaultSettings gDefaults;
std::atomic<const tElementSettings*> gSettings{nullptr};

}  // namespace

tElementService* Service() { return gService.load(); }

void InstallService(tElementService* service) { gService.store(service); }

const tElementSettings& Settings() {
    // Loaded once, so the test and the returned reference use the same pointer even if another
    // thread installs settings in between.
    const tElementSettings* s = gSettings.load();
    return s ? *s : gDefaults;
}

void InstallSettings(const tElementSettings* settings) { gSettings.store(settings); }

}  // namespace tavrix::service::kit
