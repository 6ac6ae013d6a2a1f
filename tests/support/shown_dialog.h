#pragma once

#include "support/wait_until.h"

#include <QDialog>
#include <QString>

namespace tallyra::test {

// The shown dialog named `name` (any dialog, when empty) among the children of `root`, or null.
// An answered dialog lingers hidden until its deferred deletion, so only a shown one counts; of
// several, the last made.
inline QDialog* shownDialog(const QObject* root, const QString& name = {})
{
    QDialog* found = nullptr;
    for (QDialog* dialog : root->findChildren<QDialog*>(name)) {
        if (dialog->isVisible())
            found = dialog;
    }
    return found;
}

// The same once it shows; null when it has not within `timeoutMs`.
inline QDialog* waitForDialog(const QObject* root, const QString& name = {}, int timeoutMs = kPatienceMs)
{
    QDialog* found = nullptr;
    waitUntil([&] { return (found = shownDialog(root, name)) != nullptr; }, timeoutMs);
    return found;
}

} // namespace tallyra::test
