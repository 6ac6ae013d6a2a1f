#pragma once

#include <QProcessEnvironment>

namespace tallyra::test {

// The environment for the program or a helper a test starts. Under AddressSanitizer the child's
// end is not searched for leaks: the program ends with reads still waiting by design (their answers
// die with the database) and the process's end frees them. The tests run in-process are searched.
inline QProcessEnvironment childEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
#ifdef __SANITIZE_ADDRESS__
    const QString options = env.value(QStringLiteral("ASAN_OPTIONS"));
    env.insert(QStringLiteral("ASAN_OPTIONS"),
               options + (options.isEmpty() ? QString() : QStringLiteral(":")) + QStringLiteral("detect_leaks=0"));
#endif
    return env;
}

} // namespace tallyra::test
