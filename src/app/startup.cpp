#include "app/startup.h"

#include <QApplication>
#include <QLabel>

namespace tallyra {

int runApplication(int argc, char** argv)
{
    QApplication app(argc, argv);
    QLabel label(QStringLiteral("Tallyra"));
    label.setWindowTitle(QStringLiteral("Tallyra"));
    label.show();
    return app.exec();
}

} // namespace tallyra
