#pragma once

#include "whatsapp/domain/meta_api_errors.h"

#include <QList>
#include <QObject>

namespace tallyra {

// The provider errors of the 131xxx family that flow sends met, in the order they came. A manual
// run empties it before it starts and shows what it holds when it ends; catch-up runs neither
// empty nor show it, so their errors wait for the next manual run. Lives for the application run.
class MetaErrorQueue final : public QObject {
    Q_OBJECT
public:
    explicit MetaErrorQueue(QObject* parent = nullptr);

    const QList<GenericMetaError>& errors() const { return m_errors; }
    bool isEmpty() const { return m_errors.isEmpty(); }

    void append(GenericMetaError error);
    void clear();
    // The queued errors; the queue is empty afterwards.
    QList<GenericMetaError> takeAll();

Q_SIGNALS:
    void changed();

private:
    QList<GenericMetaError> m_errors;
};

} // namespace tallyra
