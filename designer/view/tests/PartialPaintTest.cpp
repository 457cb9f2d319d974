// A repaint of part of the canvas gives there the pixels a full paint gives: on a generated
// project whose connections cross everywhere and on the demo (a comment, a group, support
// points), at every zoom, for rectangles through pictures, names, lines and arrows.
#include <gtest/gtest.h>

#include <QtGui/QImage>
#include <QtGui/QRegion>

#include <filesystem>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "GeneratedProject.h"
#include "TempFolder.h"
#include "ViewTestSupport.h"
#include "tavrix/platform/PathMap.h"

namespace tavrix::designer::test {
namespace {

// Project ("generated" or a canvas fixture's name) and zoom.
class PartialPaint : public ::testing::TestWithParam<std::tuple<std::string, int>> {
protected:
    void SetUp() override {
        gui::test::App();
        const std::string name = std::get<0>(GetParam());
        const std::string file = data / (name + ".trx");
        if (name == "generated")
            gui::test::WriteBytes(file, GeneratedProject(name, 60, 8));
        else
            std::filesystem::copy_file(std::string(TAVRIX_CANVAS_FIXTURES) + "/" + name + ".trx", file);
        mapper.setDriveRoot('D', data.path().string());
        main.DataFolder = "D:\\";
        main.Paths = &mapper;
        main.Prompts = &prompts;
        project = main.LoadProject(name + ".trx", false);
        ASSERT_NE(project, nullptr);
        ASSERT_EQ(prompts.asked, 0) << "the file was not read cleanly";
        // Selection frames reach beyond their pictures.
        for (int i = 0; i < project->Elements().Count(); i += 7) project->Elements()[i].Selected = true;
        diagram = std::make_unique<TVoiceDiagramm>(*project);
        widget = std::make_unique<TDiagrammWidget>(*diagram);
        diagram->SetZoom(std::get<1>(GetParam()));
    }

    // The region painted alone, as an image of its bounding rectangle.
    QImage Render(const QRegion& region) {
        QImage img(region.boundingRect().size(), QImage::Format_RGB32);
        img.fill(Qt::magenta);
        widget->render(&img, QPoint(), region);
        return img;
    }

    // Rectangles of pixels: corners, thin strips across everything and a fixed random set.
    std::vector<QRect> Regions() const {
        const int w = widget->width();
        const int h = widget->height();
        std::vector<QRect> r{{0, 0, 1, 1}, {0, 0, w / 3, h / 4}, {w / 2, h / 2, w - w / 2, h - h / 2},
                             {0, h / 2, w, 3}, {w / 3, 0, 2, h}, {w - 1, h - 1, 1, 1}};
        std::minstd_rand random(87);
        for (int i = 0; i < 16; ++i) {
            const int x = static_cast<int>(random() % static_cast<unsigned>(w));
            const int y = static_cast<int>(random() % static_cast<unsigned>(h));
            const int rw = 1 + static_cast<int>(random() % 240u);
            const int rh = 1 + static_cast<int>(random() % 160u);
            r.push_back(QRect(x, y, rw, rh).intersected(widget->rect()));
        }
        return r;
    }

    gui::test::TempFolder data;
    platform::PathMapper mapper{"/"};
    AnswerOK prompts;
    TtxMain main;
    tProjectModel* project = nullptr;
    std::unique_ptr<TVoiceDiagramm> diagram;
    std::unique_ptr<TDiagrammWidget> widget;
};

TEST_P(PartialPaint, ARegionPaintedAloneEqualsThatRegionOfAFullPaint) {
    const QImage full = Render(QRegion(widget->rect()));
    for (const QRect& r : Regions()) {
        const QImage expected = full.copy(r);
        const QImage got = Render(QRegion(r));
        if (got == expected) continue;
        int differing = 0;
        QPoint first(-1, -1);
        for (int y = 0; y < r.height(); ++y)
            for (int x = 0; x < r.width(); ++x)
                if (got.pixel(x, y) != expected.pixel(x, y) && differing++ == 0) first = r.topLeft() + QPoint(x, y);
        ADD_FAILURE() << "region " << r.x() << "," << r.y() << " " << r.width() << "x" << r.height() << ": "
                      << differing << " pixels differ, the first at " << first.x() << "," << first.y();
    }
}

INSTANTIATE_TEST_SUITE_P(Zooms, PartialPaint,
                         ::testing::Combine(::testing::Values(std::string("generated"), std::string("Demo"),
                                                              std::string("Rows")),
                                            ::testing::Values(25, 50, 75, 100, 200)),
                         [](const auto& info) {
                             return std::get<0>(info.param) + "_" + std::to_string(std::get<1>(info.param));
                         });

}  // namespace
}  // namespace tavrix::designer::test
