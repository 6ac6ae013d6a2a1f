#pragma once

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace tallyra::test {

// A local date and time of day, for modification times.
inline QDateTime at(int year, int month, int day, int hour = 10)
{
    return QDateTime(QDate(year, month, day), QTime(hour, 0));
}

// A throwaway Documents folder holding the documents tree ("Brivant/tallyra/…").
class DocumentsTree {
public:
    QString documentsDir() const { return m_dir.path(); }
    QString root() const { return m_dir.path() + QStringLiteral("/Brivant/tallyra"); }

    // Writes `bytes` at `relative` (under the root) with that modification time; gives the path.
    QString file(const QString& relative, const QDateTime& modified = QDateTime(QDate(2025, 3, 7), QTime(10, 0)),
                 const QByteArray& bytes = QByteArray(100, 'x')) const
    {
        const QString path = root() + QLatin1Char('/') + relative;
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.flush())
            return {};
        out.setFileTime(modified, QFileDevice::FileModificationTime);
        out.close();
        return path;
    }
    void folder(const QString& relative) const { QDir().mkpath(root() + QLatin1Char('/') + relative); }

private:
    QTemporaryDir m_dir;
};

} // namespace tallyra::test
