#pragma once
// The DLL call element: calls one exported function of an outside library with up to eight
// typed parameters (txElementsDllAbi.h tells library authors the C forms), on the engine
// thread or in a worker, then writes the result and the by-reference values into variables
// and evaluates the "error" expression.
//
// A worker call owns everything it touches: the library (unloaded only after the function
// returned, even when the call ended meanwhile) and a block with copies of the arguments. The
// engine thread writes the copies back when the completion (event 256) arrives; a completion
// whose element is gone writes nothing.
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "txElement.h"
#include "txElementsCore.h"

namespace tavrix::platform {
class SharedLibrary;
}

namespace tavrix::service {

struct tDllCall;

// "dll_type"
class tDLLElement : public tElement {
public:
    TX_ELEMENT_CREATE(tDLLElement)
    ~tDLLElement() override;
    void CopyFrom(const tElement* Template) override;
    bool ParseParam(const tTokens& Tokens, const tParseContext& Context) override;
    int32_t Start() override;
    bool OnLineEvent(uint16_t Code) override;

    std::string DllName;  // as written in the project
    std::string FunctionName;
    std::array<std::string, 8> ParamValue{};
    std::array<std::string, 8> ParamSize{"0", "0", "0", "0", "0", "0", "0", "0"};
    std::array<int32_t, 8> ParamKind{};
    std::string ReturnVar;
    int32_t ReturnType = -1;
    std::string ErrorExpr = "0";
    bool InThread = false;
    int32_t CallType = 0;
    platform::SharedLibrary* Module = nullptr;  // none when loading failed
    const std::string* ServerLibraryName() const override { return &DllName; }
    void SetServerLibrary(platform::SharedLibrary* module, int32_t loadError) override {
        Module = module;
        if (loadError != 0) LoadError = loadError;
    }
    // The line's hold on Module for this call (empty for a library the service loaded for good).
    std::shared_ptr<platform::SharedLibrary> ModuleRef;
    int32_t LoadError = 0;  // error code of a failed load
    std::string LoadRefusal;  // then the file and why, when the line knows it

private:
    bool Prepare(tDllCall& call);
    bool PrepareParam(tDllCall& call, int n);
    bool PrepareResult(tDllCall& call);
    void WriteBack(tDllCall& call);
    // The error expression after the call: the error exit, or on to the next element.
    void CheckErrorExpression();
    bool WriteResult(tDllCall& call, std::string& status);
    bool WriteParam(tDllCall& call, int n);

    std::shared_ptr<tDllCall> call_;  // the running call (shared with its worker)
};

}  // namespace tavrix::service
