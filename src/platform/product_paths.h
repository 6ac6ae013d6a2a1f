#pragma once

#include <QString>

namespace tallyra {

// Where the product keeps its files. Everything under "tallyra" comes from here.
class ProductPaths {
public:
    virtual ~ProductPaths() = default;

    // The user's application-support folder (Linux: the XDG data home).
    virtual QString applicationSupportDir() const = 0;
    // The user's Documents folder.
    virtual QString documentsDir() const = 0;
    // The temporary folder.
    virtual QString temporaryDir() const = 0;

    // "tallyra" under the application-support folder.
    QString productDir() const;
    // "tallyra" under the Documents folder.
    QString documentsProductDir() const;
};

// The real folders, from QStandardPaths.
class SystemProductPaths final : public ProductPaths {
public:
    QString applicationSupportDir() const override;
    QString documentsDir() const override;
    QString temporaryDir() const override;
};

// Fixed folders, for tests and tools.
class FixedProductPaths final : public ProductPaths {
public:
    FixedProductPaths(QString applicationSupport, QString documents, QString temporary);
    QString applicationSupportDir() const override { return m_applicationSupport; }
    QString documentsDir() const override { return m_documents; }
    QString temporaryDir() const override { return m_temporary; }

private:
    QString m_applicationSupport;
    QString m_documents;
    QString m_temporary;
};

} // namespace tallyra
