#pragma once

#include <QApplication>

namespace tallyra {

// The Qt application object. Exceptions that escape an event handler reach the log (and the
// runtime error hook) here instead of ending the process.
class TallyraApplication : public QApplication {
    Q_OBJECT
public:
    TallyraApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

} // namespace tallyra
