#pragma once
// The pictures elements paint, by resource number: the program's own set from the resources,
// or a set a test builds.
#include <QtCore/QHash>
#include <QtGui/QImage>

#include <vector>

namespace tavrix::designer {

// The empty 10 x 10 picture (the comment element replaces it by its text).
inline constexpr int EmptyPictureResource = 0;

struct tPictureSize {
    int Resource;
    int Width;
    int Height;
};
// Every picture the designer has, with the size its geometry expects.
const std::vector<tPictureSize>& PictureSizes();

class tPictureSet {
public:
    // A null image for an unknown number.
    QImage Picture(int Resource) const { return pictures_.value(Resource); }
    void Set(int Resource, const QImage& Image) {
        pictures_.insert(Resource, Image);
        prepared_.clear();
    }
    // The picture smoothly stretched to w x h (white made transparent when asked), kept for
    // the next paint: every repaint draws the same few sizes again.
    QImage Prepared(int Resource, int w, int h, bool WhiteTransparent) const;
    bool Contains(int Resource) const { return pictures_.contains(Resource); }

    // The program's own pictures, loaded once.
    static const tPictureSet& Resources();

private:
    QHash<int, QImage> pictures_;
    mutable QHash<quint64, QImage> prepared_;
};

}  // namespace tavrix::designer
