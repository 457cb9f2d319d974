// Fax printing on a QPrinter. There is no mapping mode or banding here: every printer page's
// rows are painted with QPainter, the sizes computed in tenths of a millimetre as before and
// turned into device pixels only to draw.
#include "FaxImagePrint.h"

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>

#include <cstring>
#include <filesystem>
#include <mutex>

namespace tavrix::service {

namespace {

// Printable width and height in tenths of a millimetre.
QSize PrintableTenths(const QPrinter& p) {
    const QRectF mm = p.pageRect(QPrinter::Millimeter);
    return QSize(static_cast<int>(mm.width() * 10), static_cast<int>(mm.height() * 10));
}

// Rows [first, first + count) of the bitmap as a 1-bit image (0 black, 1 white).
QImage Slice(const tFaxBitmap& b, int32_t first, int32_t count) {
    QImage img(b.Width, count, QImage::Format_Mono);
    img.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    const int n = std::min<int>(b.Stride, static_cast<int>(img.bytesPerLine()));
    for (int32_t y = 0; y < count; ++y)
        std::memcpy(img.scanLine(y), b.Bits.data() + static_cast<size_t>(first + y) * b.Stride, static_cast<size_t>(n));
    return img;
}

}  // namespace

void EnsurePrintApplication() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (QCoreApplication::instance()) return;
        static int argc = 1;
        static char name[] = "tavrix-print";
        static char* argv[] = {name, nullptr};
        new QCoreApplication(argc, argv);  // kept for the program's life
    });
}

std::string FaxJobTitle(const std::string& title, const std::string& fileName) {
    return title + " (" + std::filesystem::path(fileName).filename().string() + ")";
}

std::unique_ptr<QPrinter> SystemPrinter(const std::string& name) {
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    QPrinterInfo info = QPrinterInfo::printerInfo(QString::fromStdString(name));
    if (info.isNull()) info = QPrinterInfo::defaultPrinter();
    if (!info.isNull()) printer->setPrinterName(info.printerName());
    return printer;
}

tFaxPrint::tFaxPrint(QPrinter* printer) : printer_(printer) {}

tFaxPrint::~tFaxPrint() {
    if (painter_) AbortJob();
}

bool tFaxPrint::LoadFile(const std::string& Name) {
    const bool ok = ReadSffPageIndex(Name, Pages);
    if (Pages) {
        if (!Pages->empty()) FileName = Name;
        PageCount = static_cast<int32_t>(Pages->size());
    } else {
        PageCount = 0;
    }
    return ok;
}

int32_t tFaxPrint::RowsPerPage(int32_t bitmapWidth) const {
    const QSize page = PrintableTenths(*printer_);
    if (page.width() <= 0) return 0;
    return static_cast<int32_t>(static_cast<int64_t>(bitmapWidth) * page.height() / page.width());
}

int32_t tFaxPrint::BeginFaxDoc() {
    printer_->setDocName(QString::fromStdString(FaxJobTitle(JobTitle, FileName)));
    painter_ = new QPainter;
    if (!painter_->begin(printer_)) {
        delete painter_;
        painter_ = nullptr;
        return PrintNothing;
    }
    return 0;
}

void tFaxPrint::EndFaxDoc() {
    if (painter_) painter_->end();
    delete painter_;
    painter_ = nullptr;
    printer_->setCopyCount(1);
}

// Ends a job that must not come out. Printers that cannot abort (the PDF and CUPS engines of
// Qt cannot) still end the job; a PDF written to a file is then removed.
void tFaxPrint::AbortJob() {
    if (!painter_) return;
    const bool aborted = printer_->printerState() == QPrinter::Aborted || printer_->abort();
    painter_->end();
    delete painter_;
    painter_ = nullptr;
    printer_->setCopyCount(1);
    if (!aborted && printer_->outputFormat() == QPrinter::PdfFormat && !printer_->outputFileName().isEmpty())
        QFile::remove(printer_->outputFileName());
}

bool tFaxPrint::JobAborted() const { return printer_->printerState() == QPrinter::Aborted; }

int32_t tFaxPrint::PrintAll() {
    if (!Pages || Pages->empty()) return 0;
    if (ShowWindow()) Progress->ShowProgress(printer_);
    auto hide = [&] {
        if (ShowWindow()) Progress->HideProgress();
    };
    if (const int32_t r = BeginFaxDoc(); r != 0) {
        hide();
        return r;
    }
    printerPages_ = 0;
    for (int32_t i = 0; i < static_cast<int32_t>(Pages->size()); ++i) {
        if (ShowWindow()) Progress->Pump();
        if ((ShowWindow() && Progress->IsAborted()) || JobAborted()) {
            AbortJob();
            hide();
            return PrintAborted;
        }
        if (const int32_t r = PrintPage(i); r != 0) {
            // A failed page ends the whole job: nothing half printed comes out.
            AbortJob();
            hide();
            return r;
        }
    }
    // Only undecodable pages: no empty sheet comes out.
    if (printerPages_ == 0) AbortJob();
    else EndFaxDoc();
    hide();
    return 0;
}

void tFaxPrint::PrintRange(int32_t First, int32_t Last) {
    if (!Pages || First < 0 || Last >= PageCount) return;
    if (ShowWindow()) Progress->ShowProgress(printer_);
    if (BeginFaxDoc() == 0) {
        printerPages_ = 0;
        bool aborted = false;
        for (int32_t i = First; i <= Last && !aborted; ++i) {
            if (ShowWindow()) Progress->Pump();
            aborted = (ShowWindow() && Progress->IsAborted()) || JobAborted();
            if (!aborted) PrintPage(i);
        }
        if (aborted) AbortJob();
        else EndFaxDoc();  // an empty document when Last < First
    }
    if (ShowWindow()) Progress->HideProgress();
}

int32_t tFaxPrint::PrintPage(int32_t Index) {
    tFaxBitmap bmp;
    int32_t bad = 0;
    // A page without one decodable line is skipped like one that cannot be decoded at all.
    if (!DecodeSffPage(FileName, Pages, Index, bmp, bad) || bmp.Empty()) return 0;
    if (ShowWindow()) {
        Progress->SetPageNumber(Index + 1);
        Progress->SetLabel5Text(FileName);
        Progress->SetLabel6Text(printer_->printerName().toStdString());
    }
    return PrintFaxBands(bmp);
}

int32_t tFaxPrint::PrintFaxBands(const tFaxBitmap& Bitmap) {
    if (Bitmap.Empty() || !painter_ || !painter_->isActive()) return PrintNothing;
    const QSize tenths = PrintableTenths(*printer_);
    const int32_t pageW = tenths.width(), pageH = tenths.height();
    const int32_t w = Bitmap.Width, h = Bitmap.Rows;
    const int32_t rowsPerPage = RowsPerPage(w);
    // Without a page size there is nothing to scale to; printing would never advance.
    if (rowsPerPage <= 0) return PrintNothing;
    const QRect device = printer_->pageRect(QPrinter::DevicePixel).toRect();
    const double pxPerTenth = static_cast<double>(device.width()) / pageW;
    int32_t remaining = h;
    while (remaining > 0) {
        if (JobAborted()) return PrintNothing;
        // Each fax page starts on a sheet of its own; the job's first sheet is already there.
        if (printerPages_ > 0) printer_->newPage();
        ++printerPages_;
        const int32_t top = h - remaining;
        int32_t rows = rowsPerPage, destTenths = pageH;
        if (remaining < rowsPerPage) {
            rows = remaining;
            destTenths = static_cast<int32_t>(static_cast<int64_t>(pageW) * remaining / w);
        }
        const QRect dest(0, 0, device.width(), static_cast<int>(destTenths * pxPerTenth + 0.5));
        painter_->drawImage(dest, Slice(Bitmap, top, rows));
        if (JobAborted()) return PrintNothing;
        remaining -= rowsPerPage;
    }
    return 0;
}

}  // namespace tavrix::service
