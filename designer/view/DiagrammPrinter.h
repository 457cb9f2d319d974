#pragma once
// Printing a diagram: as many pages as its elements need, each with the title on top.
#include <QtCore/QString>

#include <functional>

#include "DiagrammCanvas.h"
#include "DiagrammPictures.h"
#include "DiagrammPrint.h"

class QPagedPaintDevice;
class QPainter;

namespace tavrix::designer {

// Prints Diagram on Device (a printer or a PDF writer) with Title as the job's name and on
// every page. Aborted is asked before every page; when it answers true the job ends after
// the pages printed so far. False when the device could not be opened.
bool PrintDiagram(TVoiceDiagramm& Diagram, const QString& Title, QPagedPaintDevice& Device,
                  const tPictureSet& Pictures = tPictureSet::Resources(),
                  const std::function<bool()>& Aborted = {});

// Page row r, column c of Layout: the title band and the page's elements. The painter's
// logical unit must be 0.1 mm with the origin at the printable area's top-left.
void PaintPrintedPage(QPainter& Painter, TVoiceDiagramm& Diagram, const QString& Title, const tPrintLayout& Layout,
                      int r, int c, const tPictureSet& Pictures);

}  // namespace tavrix::designer
