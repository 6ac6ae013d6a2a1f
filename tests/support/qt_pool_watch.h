#pragma once

class QThreadPool;

namespace tallyra::test {

// Holds, while the tests run, that the program never hands work to Qt's global pool: Qt's raster
// painting waits for that pool, and the program's blocking work has a pool of its own. The test
// programs are linked so that every call to QThreadPool::globalInstance() made from their own code
// and the program's (QtConcurrent::run without a pool, a continuation launched Async, however
// spelled) passes through the watch; Qt's own calls, from its libraries, do not.
//
// Fails the running test when such code asked for Qt's global pool since the last check. Every
// test's end checks; a test may check earlier.
void expectQtGlobalPoolUnasked();

// Qt's global pool, for a test that uses it on purpose (holding it shows that some work does not
// need it): not counted.
QThreadPool& qtGlobalPool();

// Checks at the end of every test; called once, before the tests run.
void watchQtGlobalPool();

} // namespace tallyra::test
