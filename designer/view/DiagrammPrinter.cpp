/*
 * Prints a diagram page by page, along each row of the layout. PrintDiagram names the job, splits
 * the elements over the printable area, opens the painter and, for each page, sets the scale
 * before PaintPrintedPage draws the title and then the elements.
 */
#include "DiagrammPrinter.h"

#include <QtGui/QPagedPaintDevice>
#include <QtGui/QPainter>
#include <QtGui/QPdfWriter>
#include <QtPrintSupport/QPrinter>

#include <cmath>

#include "DiagrammPainter.h"

namespace tavrix::designer {

namespace {

void SetJobTitle(QPagedPaintDevice& device, const QString& title) {
    if (auto* printer = dynamic_cast<QPrinter*>(&device)) printer->setDocName(title);
    if (auto* pdf = dynamic_cast<QPdfWriter*>(&device)) {
        pdf->setTitle(title);
        pdf->setCreator(QStringLiteral("Tavrix"));
    }
}

// Only a QPrinter has this state; for other devices the answer is false and the caller's Aborted
// alone can stop the job.
bool JobAborted(QPagedPaintDevice& device) {
    auto* printer = dynamic_cast<QPrinter*>(&device);
    return printer && printer->printerState() == QPrinter::Aborted;
}

// The painter's logical unit becomes 0.1 mm, the origin the printable area's top-left.
void UseTenthsOfMillimetres(QPainter& p, QPagedPaintDevice& device, int widthMm, int heightMm) {
    // An inch is 254 tenths of a millimetre: at 300 dpi a width of 210 mm becomes 2100 * 300 /
    // 254, rounded to 2480 dots.
    const double dotsPerTenth = device.logicalDpiX() / 254.0;
    p.setWindow(0, 0, widthMm * 10, heightMm * 10);
    p.setViewport(0, 0, static_cast<int>(std::lround(widthMm * 10 * dotsPerTenth)),
                  static_cast<int>(std::lround(heightMm * 10 * device.logicalDpiY() / 254.0)));
}

void PrintTitle(QPainter& p, const QString& title, int pageWidth) {
    const QRect band(0, 0, pageWidth, PrintTitleHeight);
    p.setFont(DiagramFont(PrintTitleHeight));
    p.setPen(Qt::black);
    // White goes behind the measured text only, cut to the band, not across the whole page width.
    const QRect text = p.boundingRect(band, Qt::AlignCenter, title);
    p.fillRect(text.intersected(band), Qt::white);
    p.drawText(band, Qt::AlignCenter, title);
}

}  // namespace

void PaintPrintedPage(QPainter& Painter, TVoiceDiagramm& Diagram, const QString& Title, const tPrintLayout& Layout,
                      int r, int c, const tPictureSet& Pictures) {
    PrintTitle(Painter, Title, Layout.PageWidth);
    tQtPaintCanvas canvas(Painter, Pictures);
    PaintPrintPage(Diagram, Layout, r, c, canvas);
}

bool PrintDiagram(TVoiceDiagramm& Diagram, const QString& Title, QPagedPaintDevice& Device,
                  const tPictureSet& Pictures, const std::function<bool()>& Aborted) {
    SetJobTitle(Device, Title);
    const QRectF printable = Device.pageLayout().paintRect(QPageLayout::Millimeter);
    // Fractions are cut off, so 190.9 mm counts as 190 and the layout stays inside the printable
    // area.
    const int widthMm = static_cast<int>(printable.width());
    const int heightMm = static_cast<int>(printable.height());
    const tPrintLayout layout = PaginateDiagram(Diagram.Elements(), widthMm, heightMm);

    QPainter p;
    if (!p.begin(&Device)) return false;
    bool first = true;
    for (int r = 0; r < layout.Rows; ++r) {
        for (int c = 0; c < layout.Columns; ++c) {
            // Asked before newPage, so a stopped job gets no extra blank page. Stopping returns
            // true; false is kept for a failed begin.
            if ((Aborted && Aborted()) || JobAborted(Device)) {
                p.end();
                return true;
            }
            // begin has already opened the first page.
            if (!first) Device.newPage();
            first = false;
            UseTenthsOfMillimetres(p, Device, widthMm, heightMm);
            PaintPrintedPage(p, Diagram, Title, layout, r, c, Pictures);
        }
    }
    p.end();
    return true;
}

}  // namespace tavrix::designer
