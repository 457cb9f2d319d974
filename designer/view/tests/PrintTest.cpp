// Printing to PDF, checked with poppler's pdfinfo, pdftotext and pdftoppm.
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtGui/QPageLayout>
#include <QtGui/QPageSize>
#include <QtGui/QPdfWriter>

#include "DiagrammPrinter.h"
#include "ViewTestSupport.h"
#include "tavrix/platform/PathMap.h"

namespace tavrix::designer::test {
namespace {

// A tool that cannot be started, or that runs longer than 60 s, gives an empty string, so the
// caller's comparison fails. The exit code is not looked at.
QString RunTool(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000)) return {};
    return QString::fromUtf8(p.readAllStandardOutput());
}

class PrintTest : public CanvasTest {
protected:
    void SetUp() override {
        CanvasTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        pdf = dir.filePath(QStringLiteral("out.pdf"));
    }

    // Each call opens a new writer on the same path, so a test can print repeatedly and the tools
    // read the latest PDF. The margins are zero, so positions count from the corner of the paper,
    // as the pixel checks on Page1 expect.
    bool Print(TVoiceDiagramm& d, const QString& title, const std::function<bool()>& aborted = {}) {
        QPdfWriter writer(pdf);
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
        return PrintDiagram(d, title, writer, pictures, aborted);
    }
    QString Info(const QString& key) const {
        // pdfinfo writes lines such as "Pages:          2"; what follows the colon is trimmed to
        // "2". A missing key or no output gives an empty string, which Pages turns into 0.
        for (const QString& line : RunTool(QStringLiteral("pdfinfo"), {pdf}).split(QLatin1Char('\n')))
            if (line.startsWith(key + QLatin1Char(':'))) return line.mid(key.size() + 1).trimmed();
        return {};
    }
    int Pages() const { return Info(QStringLiteral("Pages")).toInt(); }
    QString PageText(int page) const {
        // The same number as first and last page limits the text to that page; the closing "-"
        // sends it to standard output, where RunTool collects it.
        return RunTool(QStringLiteral("pdftotext"),
                   {QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"), QString::number(page), pdf,
                    QStringLiteral("-")});
    }
    // Page 1 at 254 dpi: one pixel per 0.1 mm.
    QImage Page1() const {
        const QString prefix = dir.filePath(QStringLiteral("page"));
        RunTool(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("254"), QStringLiteral("-f"),
                                          QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("1"),
                                          QStringLiteral("-singlefile"), QStringLiteral("-png"), pdf, prefix});
        // With -singlefile pdftoppm writes prefix.png without a page number. If nothing was
        // rendered the image is null, so the caller checks isNull before it reads pixels.
        return QImage(prefix + QStringLiteral(".png"));
    }

    QTemporaryDir dir;
    QString pdf;
};

TEST_F(PrintTest, PageCountFollowsThePagination) {
    const QString title = QStringLiteral("Tavrix Demo");
    ASSERT_TRUE(Print(diagram, title));
    EXPECT_EQ(Pages(), 1);  // nothing in it: the title only
    EXPECT_EQ(Info(QStringLiteral("Title")).toStdString(), title.toStdString());
    EXPECT_EQ(PageText(1).trimmed().toStdString(), title.toStdString());

    New(1, 0, 0);
    tFileElement& b = New(1, 0, 1261);
    ASSERT_TRUE(Print(diagram, title));
    EXPECT_EQ(Pages(), 2);
    // The same two elements now lie side by side instead of one below the other: three pages
    // instead of two, and the third carries nothing but the title.
    b.XPos = 2000;
    b.YPos = 0;
    ASSERT_TRUE(Print(diagram, title));
    EXPECT_EQ(Pages(), 3);
    EXPECT_EQ(PageText(3).trimmed().toStdString(), title.toStdString());
}

TEST_F(PrintTest, LongTitleIsPrintedWhole) {
    const QString title = QStringLiteral("Tavrix Ein ziemlich langer Projektname fuer die Vertriebsabteilung Nord");
    ASSERT_GT(title.size(), 40);
    New(1, 0, 0);
    ASSERT_TRUE(Print(diagram, title));
    EXPECT_EQ(Info(QStringLiteral("Title")).toStdString(), title.toStdString());
    // simplified() turns line breaks into single blanks, so a title wrapped over several lines
    // still compares equal to the original.
    EXPECT_EQ(PageText(1).simplified().toStdString(), title.toStdString());
}

TEST_F(PrintTest, PicturesAndLinesAtTheirPaperPositions) {
    tFileElement& a = New(1, 0, 0);
    tFileElement& b = New(1, 0, 300);
    a.NextElement = &b;
    ASSERT_TRUE(Print(diagram, QStringLiteral("Tavrix Demo")));
    const QImage page = Page1();
    ASSERT_FALSE(page.isNull());
    // Offsets: (-100, -100 - 48); the picture at ((0 + 100) x 2, (0 + 148) x 2), 100 x 100.
    EXPECT_TRUE(Near(page.pixelColor(205, 301), kBlue)) << page.pixelColor(205, 301).name().toStdString();
    // The first picture covers x 200 to 299 and y 296 to 395. The two blue samples lie 5 pixels
    // inside opposite corners, and the white ones at x 195 and 305 lie just outside its left and
    // right edges.
    EXPECT_TRUE(Near(page.pixelColor(294, 390), kBlue));
    EXPECT_EQ(page.pixelColor(195, 340), QColor(Qt::white));
    EXPECT_EQ(page.pixelColor(305, 340), QColor(Qt::white));
    // The connection down x = (25 + 100) x 2 between the pictures.
    int darkest = 255;
    // y = 700 lies between the pictures, the first ending at 395 and the second starting at (300 +
    // 148) x 2 = 896. Taking the darkest of nine pixels around x = 250 allows for a thin or
    // smoothed line that misses the exact column.
    for (int x = 246; x <= 254; ++x) darkest = std::min(darkest, page.pixelColor(x, 700).value());
    EXPECT_LT(darkest, 200);
    EXPECT_EQ(page.pixelColor(240, 700), QColor(Qt::white));
}

TEST_F(PrintTest, AbortAfterTheFirstPageEndsTheJobWithOnePage) {
    New(1, 0, 0);
    New(1, 2000, 0);
    int asked = 0;
    // The callback answers false when first asked and true from then on. Print still returns true,
    // so an abort counts as a shortened job and not as an error.
    ASSERT_TRUE(Print(diagram, QStringLiteral("Tavrix Demo"), [&] { return ++asked > 1; }));
    EXPECT_EQ(Pages(), 1);
}

TEST_F(PrintTest, UnopenablePrinterIsAnError) {
    QPdfWriter writer(QStringLiteral("/nonexistent-folder/tavrix/out.pdf"));
    EXPECT_FALSE(PrintDiagram(diagram, QStringLiteral("Tavrix Demo"), writer, pictures));
}

TEST_F(PrintTest, FixtureWithAGroupPrintsItsComputedPages) {
    platform::PathMapper mapper("/");
    mapper.setDriveRoot('D', TAVRIX_CANVAS_FIXTURES);
    AnswerOK prompts;
    main.DataFolder = "D:\\";
    main.Paths = &mapper;
    main.Prompts = &prompts;
    tProjectModel* demo = main.LoadProject("Demo.trx", false);
    ASSERT_NE(demo, nullptr);
    ASSERT_EQ(demo->Groups.Count(), 1);
    TVoiceDiagramm d(*demo);
    const QString title = QStringLiteral("Tavrix ") + QString::fromStdString(demo->ProjectName);
    EXPECT_EQ(title.toStdString(), "Tavrix Demo");
    ASSERT_TRUE(Print(d, title));
    const QRectF mm = QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF()).paintRect(QPageLayout::Millimeter);
    // The expected count comes from the paginator itself, given the same A4 portrait sheet without
    // margins that Print uses, in whole millimetres.
    const int expected = PaginateDiagram(demo->Elements(), static_cast<int>(mm.width()), static_cast<int>(mm.height())).Pages();
    EXPECT_EQ(Pages(), expected);
    EXPECT_EQ(Info(QStringLiteral("Title")).toStdString(), title.toStdString());
}

}  // namespace
}  // namespace tavrix::designer::test
