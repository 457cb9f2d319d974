// The fax viewer: view, print or forward one SFF fax file.
#include <QtWidgets/QApplication>

#include "Pagora.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    return tavrix::pagora::RunPagora(app);
}
