#pragma once
// "misc_type": a grab bag of small jobs selected by the action number (reports and log
// entries, waits, wave and fax file utilities, the temporary call log, IP sound ports).
// Anything that may block (file conversion, printing, waiting) runs on its own worker and
// reports back through line event 256, so the engine thread never stalls on it.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "txElement.h"
#include "txElementKit.h"

class QPrinter;

namespace tavrix::service {

namespace misc {
// The wait of action 1, shared with its worker so that it outlives the element.
struct tWaitEvent;
// Plays a wave file on the server's own sound device without waiting; false and a message
// when the player cannot start it.
using tServerSound = std::function<bool(const std::string& path, std::string& error)>;
// The player action 9 uses where no engine runs (the engine's own speaker player otherwise);
// none installed: the file is accepted and nothing plays.
void SetServerSound(tServerSound player);
// Makes the printer of a print job: the printer named exactly, else the default one. Tests
// install their own; the default uses the system's printers.
using tPrinterFactory = std::function<std::unique_ptr<QPrinter>(const std::string& name)>;
void SetPrinterFactory(tPrinterFactory factory);

// Shared by the element's two units.
std::shared_ptr<tWaitEvent> MakeWaitEvent();
bool TempLogActive(const tElementLine& line);  // the number keeps a temporary log and it is open
bool IsIntName(const std::string& name);
bool IsStrName(const std::string& name);
}  // namespace misc

class tGemischtElement : public tElement {
public:
    TX_ELEMENT_CREATE(tGemischtElement)
    tGemischtElement();
    ~tGemischtElement() override;
    void CopyFrom(const tElement* Template) override;
    bool ParseParam(const tTokens& Tokens, const tParseContext& Context) override;
    int32_t Start() override;
    bool OnLineEvent(uint16_t Code) override;
    bool PreviewLineEvent(uint16_t Code) override;
    void Stop() override;
    bool WaitsItsOwnTime() const override;

    int32_t Action = 0;
    std::string StatusExpr = EmptyExpression;
    std::string StandardExpr = EmptyExpression;
    std::string ExtendedExpr = EmptyExpression;
    std::string ProjectExpr = EmptyExpression;
    std::string DebugExpr = EmptyExpression;
    std::string TempLogLine = "QX_Line";
    std::string WaitTime = "1000";
    std::string PagesVar;
    std::string ResolutionVar;
    std::string Volume = "100";
    std::string DurationVar;
    std::string CommentVar;
    std::string NewDuration = "0";
    std::string SoundLine = "0";
    std::string SoundInPort = "0";
    std::string SoundOutPort = "0";
    int32_t SoundInAction = 0;
    int32_t SoundOutAction = 0;
    std::string SnapshotFile = EmptyExpression;
    std::string SffPrinter = EmptyExpression;
    bool SffDelete = false;
    bool ConvGetVar = false;
    bool WaitForResult = false;
    bool MultiTiff = false;

    runtime::tFileRef SffToTiffFile{EmptyExpression, 0};
    runtime::tFileRef SffPagesFile{EmptyExpression, 0};
    runtime::tFileRef SffResFile{EmptyExpression, 0};
    runtime::tFileRef WavLenFile{EmptyExpression, 0};
    runtime::tFileRef WavNewLenFile{EmptyExpression, 0};
    runtime::tFileRef WavVolFile{EmptyExpression, 0};
    runtime::tFileRef WavPlayFile{EmptyExpression, 0};
    runtime::tFileRef ConvSrcFile{EmptyExpression, 0};
    runtime::tFileRef ConvTarFile{EmptyExpression, 0};
    runtime::tFileRef SffPrintFile{EmptyExpression, 0};

    // Run time (not copied).
    bool Stopped = false;

private:
    // In-Start actions; each goes on or fails itself.
    void TextOutput();
    void PlayOnServer();
    void KeepTempLog();
    void ConnectSoundPorts();
    // Worker actions: checks, then the job. The wave file's length and its truncation answer
    // in Start as well, but read or rewrite a file a project names, which may not answer.
    void StartWait();
    void StartSffToTiff();
    void StartPrint();
    void StartSffInfo(bool pages);
    void StartTextToSff();
    void StartWaveVolume();
    void StartWaveLength();
    void StartWaveTruncation();
    void StartSnapshot();
    void Finish(const kit::tWorkerResult& r);
    // The error exit after a library call on a file: a refused file (stored name) with its
    // reason, else text + the result.
    void FailOnFile(const char* error, int text, int32_t result, const std::string& stored, bool writes);
    void FailConversion(int32_t result);

    // A file reference's evaluated name; false when the expression fails.
    bool EvalRef(const runtime::tFileRef& ref, std::string& name);
    // "$" + four hexadecimal digits.
    static std::string Hex4(int32_t v) { return kit::Hex(v, 4); }

    kit::tWorkerHandOff worker_;
    std::shared_ptr<misc::tWaitEvent> wait_;
    std::string jobFile_;  // the stored name of the file the running worker's job is on
};

}  // namespace tavrix::service
