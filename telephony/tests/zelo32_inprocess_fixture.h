#pragma once
// Suites that drive the library in their own process (it starts once per process) share one
// exchange and one start for the whole suite; each case registers an instance of its own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/SetupLibrary.h"
#include "zelo32_e2e_fixture.h"
#include "TempPath.h"

namespace zelo32test {

// For SetUpTestSuite: a private registry and shared-memory prefix named by tag, the exchange
// with these controllers, then the library's start.
inline void StartInProcessLibrary(const std::string& tag, const json& controllers, std::string& dir,
                                  tavrix::sim::ExchangeProcess*& exchange) {
    std::string tmpl = tavrix::testsupport::TempPath("zelo32-" + tag + "-XXXXXX");
    const char* made = ::mkdtemp(tmpl.data());
    ASSERT_NE(made, nullptr) << tmpl;
    dir = made;
    ::setenv("TAVRIX_REGISTRY", (dir + "/registry.db").c_str(), 1);
    ::setenv("TAVRIX_CAPI_LIB", tavrix::sim::CapiSimLibrary(), 1);
    ::setenv("TAVRIX_SHM_PREFIX", ("zelo32" + tag + std::to_string(::getpid()) + "_").c_str(), 1);
    Registry::reset();
    exchange = new tavrix::sim::ExchangeProcess;
    ASSERT_TRUE(exchange->Start(json{{"controllers", controllers}})) << exchange->Error();
    exchange->ExportEnvironment();
    ASSERT_EQ(zelo32::startupLibrary(), 0u);
}

// For TearDownTestSuite.
inline void StopInProcessLibrary(std::string& dir, tavrix::sim::ExchangeProcess*& exchange) {
    zelo32::shutdownLibrary();
    delete exchange;
    exchange = nullptr;
    Registry::reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

}  // namespace zelo32test
