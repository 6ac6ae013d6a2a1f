#pragma once

#include "schema/tallyra_database.h"

#include <QWidget>

class QLabel;

namespace tallyra {

// What the window says while an older database file is brought to the current version: from
// which version to which, and the step in progress. A killed upgrade resumes at that step.
QString databaseUpgradeText(const TallyraDatabase::UpgradeProgress& progress);

// The waiting screen of an upgrade: the text above over an indeterminate bar.
class DatabaseUpgradeFrame : public QWidget {
    Q_OBJECT
public:
    explicit DatabaseUpgradeFrame(QWidget* parent = nullptr);
    void setProgress(const TallyraDatabase::UpgradeProgress& progress);

private:
    QLabel* m_text;
};

} // namespace tallyra
