#include "DiagrammPictures.h"

#include <QtCore/QString>

namespace tavrix::designer {

const std::vector<tPictureSize>& PictureSizes() {
    static const std::vector<tPictureSize> sizes = [] {
        std::vector<tPictureSize> v;
        for (int r = 1000; r <= 1052; ++r) {
            int w = 50, h = 50;
            if (r == 1011) w = 26, h = 20;
            if (r == 1037) w = h = 40;
            if (r == 1002 || r == 1009 || r == 1034) w = h = 12;
            if (r >= 1029 && r <= 1032) w = h = 5;
            v.push_back({r, w, h});
        }
        v.push_back({EmptyPictureResource, 10, 10});
        return v;
    }();
    return sizes;
}

const tPictureSet& tPictureSet::Resources() {
    static const tPictureSet set = [] {
        tPictureSet s;
        for (const tPictureSize& p : PictureSizes()) {
            const QString name = p.Resource == EmptyPictureResource ? QStringLiteral("empty") : QString::number(p.Resource);
            s.Set(p.Resource, QImage(QStringLiteral(":/tavrix/designer/pictures/%1.png").arg(name)));
        }
        return s;
    }();
    return set;
}

}  // namespace tavrix::designer
