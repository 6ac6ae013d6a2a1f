#pragma once

#include "platform/product_paths.h"

#include <QTemporaryDir>

#include <memory>

namespace tallyra::test {

// A throwaway home: application-support, Documents and temporary folders inside one temp dir.
class TempHome {
public:
    TempHome();
    QString root() const { return m_dir.path(); }
    const FixedProductPaths& paths() const { return *m_paths; }
    std::shared_ptr<FixedProductPaths> sharedPaths() const { return m_paths; }
    QString productDir() const { return m_paths->productDir(); }

private:
    QTemporaryDir m_dir;
    std::shared_ptr<FixedProductPaths> m_paths;
};

} // namespace tallyra::test
