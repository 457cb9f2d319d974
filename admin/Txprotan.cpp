// The call log viewer.
#include "Txprotan.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTableWidget>
#include <QtWidgets/QVBoxLayout>

#include <cmath>
#include <optional>

#include "Codec.h"
#include "PathHelpers.h"
#include "MessageSink.h"
#include "NamedFiles.h"
#include "TextLists.h"
#include "txRecDef.h"

namespace tavrix::admin {

namespace {
// Positions in the viewer's text list. kProject, kCalls and kOnline have to stay consecutive,
// because the constructor reads the three column headings as kProject + c.
enum ViewerText { kTotal = 0, kMonth = 1, kWeek = 2, kNumber = 3, kProject = 4, kCalls = 5, kOnline = 6,
                  kLeftOut = 7, kUnreadable = 8 };

// Folds byte by byte through Latin-1, so umlauts are folded as well as A to Z. Bytes 0x80 to 0x9F
// are control characters there and stay unchanged. The result serves for comparing names, not for
// display.
std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(QChar::fromLatin1(c).toLower().toLatin1());
    return s;
}

// "hh:nn:ss" as a fraction of a day.
std::optional<double> Duration(std::string_view text) {
    int h = 0, m = 0, s = 0;
    char tail = 0;
    const std::string t(text);
    // The extra %c catches anything after the seconds: "00:01:30x" gives four conversions instead
    // of three and is refused. Leading zeros are not required, so "0:1:30" passes.
    if (std::sscanf(t.c_str(), "%d:%d:%d%c", &h, &m, &s, &tail) != 3 || h < 0 || h > 23 || m < 0 || m > 59 ||
        s < 0 || s > 59)
        return std::nullopt;
    // For example 01:30:00 is 5400 seconds, and 5400 / 86400 gives 0.0625.
    return (h * 3600 + m * 60 + s) / 86400.0;
}

// Drops the first field of a line (up to and including its ";"); all of it when there is none.
std::string_view DropField(std::string_view line) {
    const auto at = line.find(';');
    return at == std::string_view::npos ? std::string_view{} : line.substr(at + 1);
}
}  // namespace

// Reads the fields by position: the third is the project name, the sixth the duration.
// "a;b;Hotline;c;d;00:01:30" adds one call and 90 seconds to Hotline.
tLogEvaluation EvaluateLog(std::string_view text) {
    tLogEvaluation result;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // The last line may lack its line feed: end is then npos, the line is the whole rest and
        // text becomes empty, which ends the loop.
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        // The CR has to go before the fields are read. With the duration as the last field it
        // would otherwise count as a trailing character and Duration would refuse the line.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        line = DropField(DropField(line));
        const auto nameEnd = line.find(';');
        // A line with fewer than three semicolons, an empty one included, has no complete name
        // field and is passed over without being counted in leftOut.
        if (nameEnd == std::string_view::npos) continue;
        const std::string name(line.substr(0, nameEnd));
        // Drops the name and the two fields after it. If the line ends earlier, the view is empty,
        // Duration refuses it and the line counts as left out.
        line = DropField(DropField(DropField(line)));
        const auto duration = Duration(line.substr(0, line.find(';')));
        if (!duration) {
            ++result.leftOut;
            continue;
        }
        // Names that differ just in case share one entry: "Hotline" followed by "HOTLINE" gives
        // two calls under "Hotline". A new project is appended, which keeps the first-seen order.
        const std::string key = Lower(name);
        auto it = std::find_if(result.projects.begin(), result.projects.end(),
                               [&](const tProjectTotal& p) { return Lower(p.name) == key; });
        if (it == result.projects.end()) it = result.projects.insert(result.projects.end(), {name, 0, 0});
        ++it->calls;
        it->online += *duration;
    }
    return result;
}

// The hours are not wrapped at a day: 1.0625 days are 91800 seconds and come out as "25:30:00".
std::string FormatOnlineTime(double days) {
    // Whole seconds first, so that sums of exact seconds do not lose one to rounding.
    const auto seconds = static_cast<int64_t>(std::llround(days * 86400.0));
    std::string minutes = std::to_string(seconds / 60 % 60), secs = std::to_string(seconds % 60);
    runtime::ZeroPad(minutes, 2);
    runtime::ZeroPad(secs, 2);
    return std::to_string(seconds / 3600) + ":" + minutes + ":" + secs;
}

// Builds the title from fixed positions in the file name: "SPM2403.LOG" gives the month text and
// "03.24", "SPW2412.LOG" the week text and "12/24", "SPNR7.LOG" the number text and "7". Other
// names are read like "SP240315.LOG", which gives "15.03.24".
std::string LogTitle(const std::string& f, const runtime::TAnyLanguage& texts) {
    // Positions count from 1. A name too short for a position yields an empty piece, where a bare
    // substr would throw.
    auto at = [&f](size_t from, size_t count) { return from - 1 < f.size() ? f.substr(from - 1, count) : std::string(); };
    // Serves for the prefix tests alone. As UTF-8 it can differ in length from f, so the pieces
    // are cut from f itself.
    const std::string upper = QString::fromLatin1(f.c_str()).toUpper().toStdString();
    if (upper.rfind("SPM", 0) == 0) return texts.Text(kMonth) + at(6, 2) + "." + at(4, 2);
    if (upper.rfind("SPW", 0) == 0) return texts.Text(kWeek) + at(6, 2) + "/" + at(4, 2);
    if (upper.rfind("SPNR", 0) == 0) {
        const std::string rest = at(5, std::string::npos);
        return texts.Text(kNumber) + rest.substr(0, rest.find('.'));
    }
    return at(7, 2) + "." + at(5, 2) + "." + at(3, 2);
}

QStringList LogFiles(const QString& folder) {
    // "SPNR7.LOG" as well; only what lies inside the folder.
    return gui::FindFilesNoCase(folder, QStringLiteral("*.log"));
}

TProtAnzeigenDlg::TProtAnzeigenDlg(QString logDir, gui::MessageSink& sink, std::string warningCaption,
                                   std::function<void(int)> help, QWidget* owner)
    : QDialog(owner), LogDir(std::move(logDir)), sink_(sink), warningCaption_(std::move(warningCaption)),
      texts_(gui::RequireTextList(QStringLiteral(":/tavrix/admin/text/protan.txt"))) {
    setWindowTitle(QStringLiteral("Protokolle anzeigen"));
    auto* files = new QGroupBox(QStringLiteral("Protokoll-Datei"));
    ListBox1 = new QListWidget;
    (new QVBoxLayout(files))->addWidget(ListBox1);
    GroupBox2 = new QGroupBox;
    StringGrid1 = new QTableWidget(kMinRows, 3);
    StringGrid1->horizontalHeader()->hide();
    StringGrid1->verticalHeader()->hide();
    // Rows of 16 pixels, as in a string grid: the totals of a usual file show without scrolling.
    StringGrid1->verticalHeader()->setMinimumSectionSize(kRowHeight);
    StringGrid1->verticalHeader()->setDefaultSectionSize(kRowHeight);
    StringGrid1->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    StringGrid1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    StringGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    const int widths[] = {109, 96, 98};
    for (int c = 0; c < 3; ++c) StringGrid1->setColumnWidth(c, widths[c]);
    // Row 0 holds the headings. They are set once here, and Fill leaves that row alone.
    for (int c = 0; c < 3; ++c) StringGrid1->setItem(0, c, new QTableWidgetItem(gui::ToQString(texts_.Text(kProject + c))));
    (new QVBoxLayout(GroupBox2))->addWidget(StringGrid1);
    auto* buttons = new QDialogButtonBox;
    Button3 = buttons->addButton(QString::fromUtf8("Schließen"), QDialogButtonBox::AcceptRole);
    Button3->setDefault(true);
    HelpBtn = buttons->addButton(QStringLiteral("Hilfe"), QDialogButtonBox::HelpRole);
    connect(Button3, &QPushButton::clicked, this, &QDialog::accept);
    // The help callback moves into the lambda and may be empty; the button then does nothing.
    connect(HelpBtn, &QPushButton::clicked, this, [help = std::move(help)] { if (help) help(kHelpContext); });
    // The file list needs a few lines; the grid takes the rest of the height.
    ListBox1->setMaximumHeight(ListBox1->fontMetrics().height() * kFileLines + 2 * ListBox1->frameWidth() + 4);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(files);
    layout->addWidget(GroupBox2, 1);
    layout->addWidget(buttons);
    resize(515, 430);
    // The folder is read once, when the dialog is built; log files that appear later are not
    // listed.
    ListBox1->addItems(LogFiles(LogDir));
    connect(ListBox1, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { Evaluate(ListBox1->row(item)); });
}

// Reads and totals the file on that row. The grid and title change after a successful read, so an
// unreadable file leaves the previous evaluation and its title standing together.
void TProtAnzeigenDlg::Evaluate(int row) {
    if (row < 0 || row >= ListBox1->count()) return;
    const QString name = ListBox1->item(row)->text();
    std::string bytes, why;
    if (!runtime::ReadNamedFile(gui::PathFromQString(QDir(LogDir).filePath(name)), bytes, why, runtime::kTextReadLimit)) {
        sink_.Show(texts_.Text(kUnreadable) + gui::FromQString(name).bytes + " (" + why + ")", warningCaption_,
                   gui::MsgIcon::Warning);
        return;
    }
    const tLogEvaluation result = EvaluateLog(bytes);
    Fill(result);
    GroupBox2->setTitle(gui::ToQString(LogTitle(gui::FromQString(name).bytes, texts_)));
    if (result.leftOut > 0)
        sink_.Show(texts_.Text(kLeftOut) + std::to_string(result.leftOut), warningCaption_, gui::MsgIcon::Warning);
}

// Below the heading come n project rows, an empty row and the total in row n + 2, hence at least n
// + 3 rows. Five projects put the total in row 7 of 20; eighteen need 21 rows.
void TProtAnzeigenDlg::Fill(const tLogEvaluation& result) {
    const int n = static_cast<int>(result.projects.size());
    StringGrid1->setRowCount(std::max(kMinRows, n + 3));
    // Fresh items wipe what the previous file left, and setItem deletes the ones it replaces. They
    // must exist before put runs, since put dereferences item() unchecked.
    for (int r = 1; r < StringGrid1->rowCount(); ++r)
        for (int c = 0; c < 3; ++c) StringGrid1->setItem(r, c, new QTableWidgetItem);
    int calls = 0;
    double online = 0;
    auto put = [this](int r, const std::string& a, const std::string& b, const std::string& c) {
        StringGrid1->item(r, 0)->setText(gui::ToQString(a));
        StringGrid1->item(r, 1)->setText(gui::ToQString(b));
        StringGrid1->item(r, 2)->setText(gui::ToQString(c));
    };
    for (int i = 0; i < n; ++i) {
        const tProjectTotal& p = result.projects[static_cast<size_t>(i)];
        put(i + 1, p.name, std::to_string(p.calls), FormatOnlineTime(p.online));
        calls += p.calls;
        // The total is summed from the day fractions, not from the formatted texts;
        // FormatOnlineTime rounds the sum to whole seconds.
        online += p.online;
    }
    put(n + 2, texts_.Text(kTotal), std::to_string(calls), FormatOnlineTime(online));
}

}  // namespace tavrix::admin
