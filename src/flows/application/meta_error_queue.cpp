/*
 * Collects provider errors in order of arrival and signals when the content changes; emptying an
 * already empty queue stays silent.
 */
#include "flows/application/meta_error_queue.h"

namespace tallyra {

MetaErrorQueue::MetaErrorQueue(QObject* parent)
    : QObject(parent)
{
}

void MetaErrorQueue::append(GenericMetaError error)
{
    m_errors.append(std::move(error));
    Q_EMIT changed();
}

void MetaErrorQueue::clear()
{
    if (m_errors.isEmpty())
        return;
    m_errors.clear();
    Q_EMIT changed();
}

QList<GenericMetaError> MetaErrorQueue::takeAll()
{
    QList<GenericMetaError> taken;
    // Emptied before the signal, so a listener that looks at the queue finds nothing left.
    taken.swap(m_errors);
    if (!taken.isEmpty())
        Q_EMIT changed();
    return taken;
}

} // namespace tallyra
