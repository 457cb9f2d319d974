#pragma once
// Printing the pages of an SFF fax file on a Qt printer: each page decoded, scaled to the
// printable width and split over as many printer pages as its height needs (top part first,
// the last part at its natural height). An optional progress window shows the page, the
// document and the printer and lets the user abort; it lives in a target of its own, so only
// this interface is known here.
#include <cstdint>
#include <memory>
#include <string>

#include "FaxImage.h"

class QPainter;
class QPrinter;

namespace tavrix::service {

// Results of printing: 0 done, 31 nothing printable or aborted while a page was sent, 995
// aborted between pages.
inline constexpr int32_t PrintNothing = 31;
inline constexpr int32_t PrintAborted = 995;

// What the printing needs of a progress window.
class tPrintProgress {
public:
    virtual ~tPrintProgress() = default;
    virtual void ShowProgress(QPrinter* printer) = 0;  // resets Aborted
    virtual void HideProgress() = 0;
    virtual void SetPageNumber(int32_t N) = 0;
    virtual void SetLabel5Text(const std::string& Text) = 0;
    virtual void SetLabel6Text(const std::string& Text) = 0;
    virtual bool IsAborted() const = 0;
    // Lets the window handle its input between pages.
    virtual void Pump() {}
};

class tFaxPrint {
public:
    // printer: the program's current printer; it must outlive this object.
    explicit tFaxPrint(QPrinter* printer);
    ~tFaxPrint();
    tFaxPrint(const tFaxPrint&) = delete;
    tFaxPrint& operator=(const tFaxPrint&) = delete;

    bool Abort_Dialog = false;
    tPrintProgress* Progress = nullptr;  // the window shown with Abort_Dialog
    std::string FileName;
    tPageList Pages;
    std::string JobTitle = "SFF Print";
    int32_t PageCount = 0;

    [[nodiscard]] bool LoadFile(const std::string& Name);
    int32_t PrintPage(int32_t Index);
    int32_t PrintAll();
    // Pages First to Last (0-based) as one job; nothing without an index or outside the file,
    // an empty job when Last < First. A page that fails does not stop the run.
    void PrintRange(int32_t First, int32_t Last);

    // The rows of a fax page that fill one printer page (0 when they cannot be computed).
    int32_t RowsPerPage(int32_t bitmapWidth) const;

private:
    int32_t BeginFaxDoc();
    void EndFaxDoc();
    void AbortJob();
    bool JobAborted() const;
    int32_t PrintFaxBands(const tFaxBitmap& Bitmap);
    bool ShowWindow() const { return Abort_Dialog && Progress; }

    QPrinter* printer_;
    QPainter* painter_ = nullptr;
    int32_t printerPages_ = 0;  // printer pages of the running job begun so far
};

// Qt's printers need an application object; programs without one (the service) get a core
// application here, made once on the calling thread, which must live as long as the program.
void EnsurePrintApplication();

// The job title: title + " (" + the file's name without its folder + ")".
std::string FaxJobTitle(const std::string& title, const std::string& fileName);

// The system's print queue of that name, else its default queue (a printer without a queue
// when the system has none).
std::unique_ptr<QPrinter> SystemPrinter(const std::string& name);

}  // namespace tavrix::service
