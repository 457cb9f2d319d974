// Draws the designer's element, connector and arrow pictures and writes them as PNG files
// (<resource>.png and empty.png) into the folder given; the build keeps the results as
// resources. White is where the diagram shows through.
//   tavrix-designer-pictures FOLDER
#include <QtCore/QDir>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QPolygon>
#include <QtGui/QTransform>

#include <cstdio>

namespace {

// Draws a set of small pictures with QPainter and saves them as PNG files in one folder. Each row
// of a table pairs a number with a caption, a colour and a symbol, and one routine turns it into a
// framed square with the symbol above the caption. Separate routines make the support point,
// connectors and arrows, whose numbers fill the gaps in the table. The drawing routines start from
// a white image, and the results go through one save step that reports failure without stopping
// the run.
enum class Symbol { Play, Rec, Keys, Start, Stop, Text, Assign, Branch, Dial, Fax, Db, Speak, Exec, Group,
                    GroupEnd, GroupBegin, Transfer, Word, WordBranch, Dll, Paging, HangUp, Park, Call,
                    Return, Answer, Misc, Tts, Music, Event, Conference, Sql, File, Mail, Net, Popup, Acd };

// One element picture. The resource number becomes the file name, the word is read as Latin-1 and
// drawn in black, and the colour serves both the frame and the symbol.
struct Art {
    int resource;
    const char* word;
    QColor colour;
    Symbol symbol;
};

// Numbers left out here (1002, 1009, 1011, 1029 to 1032 and 1034) belong to the pictures main
// writes one by one. A row reusing one of them would have its file overwritten, as main saves
// those later.
const Art kElements[] = {
    {1000, "Set", QColor(0, 110, 160), Symbol::Assign},      {1001, "DB", QColor(120, 70, 0), Symbol::Db},
    {1003, "Stop", QColor(190, 0, 0), Symbol::Stop},         {1004, "Dial", QColor(0, 120, 60), Symbol::Dial},
    {1005, "If", QColor(150, 0, 150), Symbol::Branch},       {1006, "Play", QColor(0, 90, 200), Symbol::Play},
    {1007, "Rec", QColor(200, 0, 60), Symbol::Rec},          {1008, "DTMF", QColor(0, 100, 100), Symbol::Keys},
    {1010, "Start", QColor(0, 140, 0), Symbol::Start},       {1012, "Digits", QColor(0, 100, 100), Symbol::Keys},
    {1013, "Fax", QColor(90, 90, 90), Symbol::Fax},          {1014, "Exec", QColor(60, 60, 60), Symbol::Exec},
    {1015, "Text", QColor(90, 60, 30), Symbol::Text},        {1016, "Read", QColor(0, 90, 200), Symbol::Speak},
    {1017, "Group", QColor(100, 60, 160), Symbol::Group},    {1018, "G-End", QColor(100, 60, 160), Symbol::GroupEnd},
    {1019, "G-Begin", QColor(100, 60, 160), Symbol::GroupBegin},
    {1020, "Xfer", QColor(0, 120, 60), Symbol::Transfer},    {1021, "Word", QColor(160, 90, 0), Symbol::Word},
    {1022, "W-If", QColor(160, 90, 0), Symbol::WordBranch},  {1023, "DLL", QColor(60, 60, 60), Symbol::Dll},
    {1024, "Page", QColor(0, 120, 60), Symbol::Paging},      {1025, "HangUp", QColor(190, 0, 0), Symbol::HangUp},
    {1026, "Feat", QColor(0, 120, 60), Symbol::Park},        {1027, "Call", QColor(100, 60, 160), Symbol::Call},
    {1028, "Return", QColor(100, 60, 160), Symbol::Return},  {1033, "Answer", QColor(0, 140, 0), Symbol::Answer},
    {1035, "Misc", QColor(90, 90, 90), Symbol::Misc},        {1036, "TTS", QColor(0, 90, 200), Symbol::Tts},
    {1037, "Music", QColor(0, 90, 200), Symbol::Music},      {1038, "Event", QColor(200, 100, 0), Symbol::Event},
    {1039, "Conf", QColor(0, 120, 60), Symbol::Conference},  {1040, "SQL", QColor(120, 70, 0), Symbol::Sql},
    {1041, "File", QColor(90, 60, 30), Symbol::File},        {1042, "Events", QColor(200, 100, 0), Symbol::Event},
    {1043, "SMTP", QColor(0, 100, 160), Symbol::Mail},       {1044, "POP3", QColor(0, 100, 160), Symbol::Mail},
    {1045, "FTP", QColor(0, 100, 160), Symbol::Net},         {1046, "N4H", QColor(0, 100, 160), Symbol::Net},
    {1047, "Exch", QColor(0, 100, 160), Symbol::Mail},       {1048, "Notes", QColor(0, 100, 160), Symbol::Mail},
    {1049, "HTTP", QColor(0, 100, 160), Symbol::Net},        {1050, "SysFile", QColor(90, 60, 30), Symbol::File},
    {1051, "Popup", QColor(60, 60, 60), Symbol::Popup},      {1052, "ACD", QColor(0, 120, 60), Symbol::Acd},
};

// Points right when right is true, otherwise up. With w = 16 and h = 14 the upward one has its tip
// 8 pixels in from the left and its base 14 pixels below the tip.
QPolygon Triangle(int x, int y, int w, int h, bool right) {
    if (right) return QPolygon({QPoint(x, y), QPoint(x + w, y + h / 2), QPoint(x, y + h)});
    return QPolygon({QPoint(x, y + h), QPoint(x + w / 2, y), QPoint(x + w, y + h)});
}

// The symbol in the upper part of the box (x, y, w, h).
void DrawSymbol(QPainter& p, Symbol s, QRect r, const QColor& c) {
    p.setPen(QPen(c, 2));
    p.setBrush(Qt::NoBrush);
    // QRect's centre is rounded down: the 42 x 21 box at (4, 4) of a 50 pixel picture gives (24,
    // 14). The fixed offsets below are taken from it and from the box's top or bottom.
    const QPoint m = r.center();
    switch (s) {
        case Symbol::Play: case Symbol::Speak: case Symbol::Tts:
            p.setBrush(c);
            p.drawPolygon(Triangle(m.x() - 6, r.top() + 2, 12, r.height() - 4, true));
            // QPainter counts angles in sixteenths of a degree, so this runs from -60 to +60
            // degrees: a sound wave bulging to the right of the triangle.
            if (s != Symbol::Play) p.drawArc(m.x() + 4, r.top() + 2, 8, r.height() - 4, -60 * 16, 120 * 16);
            break;
        case Symbol::Rec: p.setBrush(c); p.drawEllipse(m, r.height() / 2 - 1, r.height() / 2 - 1); break;
        case Symbol::Keys: case Symbol::Dial:
            p.setBrush(c);
            // Three columns and two rows of keys, 7 pixels apart from corner to corner.
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 2; ++j) p.drawRect(m.x() - 9 + i * 7, r.top() + 2 + j * 7, 4, 4);
            break;
        case Symbol::Start: case Symbol::Answer:
            p.setBrush(c);
            p.drawEllipse(m, 8, 8);
            break;
        case Symbol::Stop: case Symbol::HangUp:
            p.setBrush(c);
            p.drawRect(m.x() - 7, r.top() + 2, 14, 14);
            break;
        case Symbol::Branch: case Symbol::WordBranch:
            p.drawPolygon(QPolygon({QPoint(m.x(), r.top()), QPoint(m.x() + 10, m.y()), QPoint(m.x(), r.bottom()),
                                    QPoint(m.x() - 10, m.y())}));
            break;
        case Symbol::Db: case Symbol::Sql:
            // A drum: the full ellipse is its lid, the two lines its sides, and the arc from 180
            // degrees over 180 more is the lower half of its bottom.
            p.drawEllipse(m.x() - 8, r.top(), 16, 6);
            p.drawLine(m.x() - 8, r.top() + 3, m.x() - 8, r.bottom() - 2);
            p.drawLine(m.x() + 8, r.top() + 3, m.x() + 8, r.bottom() - 2);
            p.drawArc(m.x() - 8, r.bottom() - 6, 16, 6, 180 * 16, 180 * 16);
            break;
        case Symbol::Group: case Symbol::Call:
            // Two overlapping frames; with no brush set, the outline of the first stays visible
            // through the second.
            p.drawRect(m.x() - 10, r.top() + 1, 12, 10);
            p.drawRect(m.x() - 2, r.top() + 7, 12, 10);
            break;
        case Symbol::GroupBegin: p.setBrush(c); p.drawPolygon(Triangle(m.x() - 8, r.top() + 2, 16, 14, false)); break;
        case Symbol::GroupEnd: case Symbol::Return:
            p.setBrush(c);
            // The triangle of GroupBegin turned over, so that the beginning and end of a group
            // differ by direction; Triangle has no downward form.
            p.drawPolygon(QPolygon({QPoint(m.x() - 8, r.top() + 2), QPoint(m.x() + 8, r.top() + 2), QPoint(m.x(), r.top() + 16)}));
            break;
        case Symbol::Mail: case Symbol::Fax:
            // An envelope: the flap's two lines run from the upper corners to a point 7 pixels
            // below the middle of the top edge.
            p.drawRect(m.x() - 10, r.top() + 3, 20, 13);
            p.drawLine(m.x() - 10, r.top() + 3, m.x(), r.top() + 10);
            p.drawLine(m.x() + 10, r.top() + 3, m.x(), r.top() + 10);
            break;
        case Symbol::Music:
            p.setBrush(c);
            p.drawEllipse(m.x() - 7, r.bottom() - 6, 6, 5);
            p.drawLine(m.x() - 1, r.bottom() - 4, m.x() - 1, r.top() + 1);
            p.drawLine(m.x() - 1, r.top() + 1, m.x() + 6, r.top() + 4);
            break;
        // Symbols without a case of their own, such as Assign, Exec, File or Net, share a circle
        // with a plus; only caption and colour tell them apart.
        default:
            p.drawEllipse(m, 8, 8);
            p.drawLine(m.x() - 5, m.y(), m.x() + 5, m.y());
            p.drawLine(m.x(), m.y() - 5, m.x(), m.y() + 5);
            break;
    }
}

// The fill is needed because a new QImage holds undefined pixels. The format has no alpha, so
// see-through areas are marked by white alone.
QImage Blank(int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Qt::white);
    return img;
}

QImage ElementPicture(const Art& a, int size) {
    QImage img = Blank(size, size);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(a.colour, 2));
    p.setBrush(Qt::NoBrush);
    // The 2 pixel pen is centred on the outline, so an inset of 1 makes the frame reach the
    // picture's edge without being cut off.
    p.drawRoundedRect(QRectF(1, 1, size - 2, size - 2), 6, 6);
    // The symbol takes the upper half and the caption the lower: for size 50 the symbol's box
    // covers rows 4 to 24 and the caption's starts at row 27.
    DrawSymbol(p, a.symbol, QRect(4, 4, size - 8, size / 2 - 4), a.colour);
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(size > 40 ? 10 : 8);
    f.setBold(true);
    p.setFont(f);
    p.setPen(Qt::black);
    p.drawText(QRect(2, size / 2 + 2, size - 4, size / 2 - 4), Qt::AlignCenter, QString::fromLatin1(a.word));
    return img;
}

// Only an outline is drawn, as the painter starts without a brush; the inside stays white and thus
// see-through.
QImage SupportPoint() {
    QImage img = Blank(26, 20);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(90, 90, 90), 2));
    p.drawEllipse(QRectF(2, 1, 22, 18));
    return img;
}

// A connector: a small filled box with a frame; the error one red with a cross.
QImage Connector(const QColor& c, bool cross) {
    QImage img = Blank(12, 12);
    QPainter p(&img);
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(c);
    // With a 1 pixel pen QPainter draws a rectangle one pixel wider and higher than asked, so 11
    // fills all 12 pixels.
    p.drawRect(0, 0, 11, 11);
    if (cross) {
        p.setPen(QPen(Qt::white, 1));
        p.drawLine(3, 3, 8, 8);
        p.drawLine(8, 3, 3, 8);
    }
    return img;
}

// A 5 x 5 arrow head with a short stem, pointing down; the others are that one turned.
QImage Arrow(int direction) {
    QImage img = Blank(5, 5);
    const QRgb ink = qRgb(64, 64, 64);
    img.setPixel(2, 0, ink);
    img.setPixel(2, 1, ink);
    for (int x = 0; x < 5; ++x) img.setPixel(x, 2, ink);
    for (int x = 1; x < 4; ++x) img.setPixel(x, 3, ink);
    img.setPixel(2, 4, ink);
    // Indexed by direction: 0 up, 1 down, 2 left, 3 right. Positive angles turn clockwise on
    // screen, so 90 takes the downward tip to the left. The index is not checked and must be 0 to
    // 3.
    const int turn[4] = {180, 0, 90, 270};
    return img.transformed(QTransform().rotate(turn[direction]));
}

// The format follows from the name's suffix. A failure is printed and returned, leaving the caller
// to decide whether to go on.
bool Save(const QImage& img, const QDir& dir, const QString& name) {
    if (img.save(dir.filePath(name))) return true;
    std::fprintf(stderr, "tavrix-designer-pictures: cannot write %s\n", qPrintable(dir.filePath(name)));
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    // Needed before text can be drawn. It also removes Qt's own options, such as -platform, from
    // argc, so the check below sees only the folder.
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: tavrix-designer-pictures FOLDER\n");
        return 2;
    }
    QDir dir(QString::fromLocal8Bit(argv[1]));
    if (!dir.mkpath(QStringLiteral("."))) return 1;
    bool ok = true;
    // Save stands before "&& ok" on purpose: the other way round, the first failure would skip the
    // remaining pictures. Number 1037 is the one element drawn at 40 pixels.
    for (const Art& a : kElements)
        ok = Save(ElementPicture(a, a.resource == 1037 ? 40 : 50), dir, QString::number(a.resource) + ".png") && ok;
    ok = Save(SupportPoint(), dir, QStringLiteral("1011.png")) && ok;
    ok = Save(Connector(QColor(0, 150, 0), false), dir, QStringLiteral("1002.png")) && ok;
    ok = Save(Connector(QColor(210, 0, 0), true), dir, QStringLiteral("1009.png")) && ok;
    ok = Save(Connector(QColor(90, 90, 90), false), dir, QStringLiteral("1034.png")) && ok;
    // The directions of Arrow become the numbers 1029 (up), 1030 (down), 1031 (left) and 1032
    // (right).
    for (int d = 0; d < 4; ++d) ok = Save(Arrow(d), dir, QString::number(1029 + d) + ".png") && ok;
    ok = Save(Blank(10, 10), dir, QStringLiteral("empty.png")) && ok;
    return ok ? 0 : 1;
}
