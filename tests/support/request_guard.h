#pragma once

#include "db/sqlite/open_transactions.h"
#include "platform/http_client.h"

#include <gtest/gtest.h>

namespace tallyra::test {

// Fails the running test when an HTTP request starts while a database transaction holds a
// worker: no request is ever awaited inside a transaction.
class RequestOutsideTransactions final : public ::testing::Environment {
public:
    void SetUp() override
    {
        setHttpRequestObserver([](const HttpRequest& request) {
            if (db::openTransactionCount() > 0) {
                ADD_FAILURE() << "HTTP " << request.method.toStdString() << ' '
                              << request.url.toString(QUrl::RemoveQuery).toStdString()
                              << " started while a database transaction is open";
            }
        });
    }
    void TearDown() override { setHttpRequestObserver({}); }
};

} // namespace tallyra::test
