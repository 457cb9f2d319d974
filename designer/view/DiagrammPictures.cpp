/*
 * Lists the pictures with their sizes and hands out stretched copies. Resources fills one shared
 * set from that list on first use; Prepared finds a copy by a packed key and makes it on a miss.
 * Null copies are kept too.
 */
#include "DiagrammPictures.h"

#include <QtCore/QString>

#include "DiagrammPainter.h"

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

QImage tPictureSet::Prepared(int Resource, int w, int h, bool WhiteTransparent) const {
    // The key gives w and h 16 bits each; a larger value would spill into the next field and could
    // hit another entry.
    if (w <= 0 || h <= 0 || w > 0xFFFF || h > 0xFFFF) return {};
    // Example: 50 x 40 with white transparent fills the low 33 bits with 6553600 + 80 + 1 =
    // 6553681.
    const quint64 key = (quint64(quint32(Resource)) << 33) | (quint64(w) << 17) | (quint64(h) << 1) |
                        (WhiteTransparent ? 1u : 0u);
    const auto it = prepared_.constFind(key);
    if (it != prepared_.constEnd()) return *it;
    const QImage img = StretchedPicture(Picture(Resource), w, h, WhiteTransparent);
    prepared_.insert(key, img);
    return img;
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
