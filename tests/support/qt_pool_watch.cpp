#include "support/qt_pool_watch.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QThreadPool>

#include <cstdio>

namespace tallyra::test {

namespace {

// A pool names its threads after itself (the system keeps the first 15 bytes of the name).
constexpr char kGlobalPoolName[] = "qt-global-pool";

bool g_announced = false;
QStringList g_users;

class PoolListener final : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo&) override
    {
        g_announced = false;
        m_before = qtGlobalPoolThreads();
    }
    void OnTestEnd(const ::testing::TestInfo& test) override
    {
        if (!g_announced && qtGlobalPoolThreads() > m_before)
            g_users.append(QStringLiteral("%1.%2").arg(QString::fromUtf8(test.test_suite_name()),
                                                       QString::fromUtf8(test.name())));
    }

private:
    int m_before = 0;
};

} // namespace

void watchQtGlobalPool()
{
    QThreadPool* global = QThreadPool::globalInstance();
    global->setObjectName(QString::fromLatin1(kGlobalPoolName));
    global->setExpiryTimeout(-1);
    ::testing::UnitTest::GetInstance()->listeners().Append(new PoolListener);
}

int qtGlobalPoolThreads()
{
    int count = 0;
    const QStringList threads = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& thread : threads) {
        QFile name(QStringLiteral("/proc/self/task/%1/comm").arg(thread));
        if (name.open(QIODevice::ReadOnly) && name.readAll().trimmed() == kGlobalPoolName)
            ++count;
    }
    return count;
}

void expectQtGlobalPoolUse()
{
    g_announced = true;
}

bool reportQtGlobalPoolUse()
{
    if (g_users.isEmpty())
        return true;
    std::fprintf(stderr,
                 "A thread of Qt's global pool started during %s; the program's blocking work runs on its own "
                 "pool (runOnWorkPool in platform/work_pool.h).\n",
                 qPrintable(g_users.join(QStringLiteral(", "))));
    return false;
}

} // namespace tallyra::test
