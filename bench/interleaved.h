#pragma once

// Two ways of doing the same work timed in interleaved pairs (alternating which goes first, so
// neither side always runs on a warmer cache), their results checked to agree, and the ratio of
// the medians.
// With BENCH_SAME_CPU=1 each pair runs with every thread of the process held to one processor, a
// different one for each pair: a virtual machine's processors can differ in speed by half or more
// (the host's other work), and a program whose work hops to its database thread would otherwise
// be timed on another processor than its baseline.

#include <benchmark/benchmark.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <sched.h>
#include <sys/types.h>

#include <algorithm>
#include <string>
#include <vector>

namespace tallyra::bench {

// The machine's one-minute load average (other programs share it); -1 when unreadable.
inline double loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    bool ok = false;
    const double load = file.readLine().split(' ').value(0).toDouble(&ok);
    return ok ? load : -1;
}

// Holds every thread of the process to the processor of pair `pair` while it lives (when
// BENCH_SAME_CPU=1), and gives the threads back the processors they had.
class SameProcessor {
public:
    explicit SameProcessor(int pair)
    {
        if (!on() || sched_getaffinity(0, sizeof m_before, &m_before) != 0)
            return;
        std::vector<int> allowed;
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &m_before))
                allowed.push_back(cpu);
        if (allowed.empty())
            return;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(allowed[std::size_t(pair) % allowed.size()], &one);
        m_held = hold(one);
    }
    ~SameProcessor()
    {
        if (m_held)
            hold(m_before);
    }
    SameProcessor(const SameProcessor&) = delete;
    SameProcessor& operator=(const SameProcessor&) = delete;

    static bool on() { return qEnvironmentVariableIntValue("BENCH_SAME_CPU") == 1; }

private:
    static bool hold(const cpu_set_t& set)
    {
        bool any = false;
        const QStringList threads =
            QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString& thread : threads)
            any = sched_setaffinity(pid_t(thread.toInt()), sizeof set, &set) == 0 || any;
        return any;
    }

    cpu_set_t m_before{};
    bool m_held = false;
};

struct Comparison {
    std::string name;
    std::vector<double> service; // milliseconds
    std::vector<double> bare;
    bool sameRows = true;
    bool target = true;     // false: printed for the record, not held to the ratio
    double goal = 1.5;      // the highest ratio of medians that meets the target
    double slackMs = 0;     // or no more than this above the baseline's median, whichever allows more
    double loadBefore = -1; // the one-minute load average when the pairs began and ended
    double loadAfter = -1;

    static double median(std::vector<double> values)
    {
        std::sort(values.begin(), values.end());
        const std::size_t n = values.size();
        return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    }
    double ratio() const { return median(bare) > 0 ? median(service) / median(bare) : 0; }
    bool met() const { return ratio() <= goal || median(service) - median(bare) <= slackMs; }
};

// Runs `pairs` pairs after one untimed pair that warms both sides and checks they agree.
template <typename ServiceRead, typename BareRead, typename Same>
Comparison interleave(const std::string& name, int pairs, ServiceRead serviceRead, BareRead bareRead, Same same)
{
    Comparison comparison{name, {}, {}, true};
    comparison.sameRows = same(serviceRead(), bareRead());
    comparison.loadBefore = loadAverage();
    QElapsedTimer clock;
    for (int i = 0; i < pairs; ++i) {
        const SameProcessor processor(i);
        for (int side = 0; side < 2; ++side) {
            const bool serviceTurn = (side == 0) == (i % 2 == 0);
            clock.start();
            if (serviceTurn) {
                auto result = serviceRead();
                comparison.service.push_back(double(clock.nsecsElapsed()) / 1e6);
                benchmark::DoNotOptimize(result);
            } else {
                auto result = bareRead();
                comparison.bare.push_back(double(clock.nsecsElapsed()) / 1e6);
                benchmark::DoNotOptimize(result);
            }
        }
    }
    comparison.loadAfter = loadAverage();
    return comparison;
}

} // namespace tallyra::bench
