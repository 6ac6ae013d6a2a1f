/*
 * Answers template requests from a JSON array in memory, so code under test can list, create and
 * delete templates without the real provider. Once constructed, the object is the server's
 * responder: requests pass through answer(), which reads and changes the same array that tests
 * edit with add() and setStatus(). A change made by either side is therefore visible to the other
 * at the next request.
 */
#pragma once

#include "support/loopback_http_server.h"

#include <nlohmann/json.hpp>

#include <QUrl>
#include <QUrlQuery>

#include <set>
#include <string>

namespace tallyra::test {

// The provider's template catalogue of one business account, played on the loopback server:
// list (one page), name query (a loose "contains" match, as the provider does), create (new id,
// PENDING) and delete by name. Tests change a template's status as the provider's review would.
class FakeTemplateProvider {
public:
    // Compared as a prefix, so query strings pass. Its version and account id must match what the
    // module under test is configured with.
    static inline const QByteArray kPath = "/v22.0/WABA-77/message_templates";

    // The responder keeps a pointer to this object, so the object must stay alive and in place for
    // as long as the server may receive requests.
    explicit FakeTemplateProvider(LoopbackHttpServer& server)
    {
        server.setResponder([this](const ReceivedRequest& request) { return answer(request); });
    }

    // A template the provider already holds.
    void add(const std::string& name, const std::string& status, const std::string& language = "es_AR",
             const std::string& id = {})
    {
        nlohmann::json t{{"id", id.empty() ? nextId() : id},
                         {"name", name},
                         {"language", language},
                         {"status", status},
                         {"category", "UTILITY"},
                         {"components", nlohmann::json::array({{{"type", "BODY"}, {"text", "Hola {{1}}"}}})}};
        m_templates.push_back(std::move(t));
    }

    // The review's verdict on every template of that name.
    void setStatus(const std::string& name, const std::string& status, const std::string& reason = {})
    {
        // Changes every language version of the name. An empty reason leaves an earlier
        // rejected_reason where it is.
        for (nlohmann::json& t : m_templates) {
            if (t["name"] == name) {
                t["status"] = status;
                if (!reason.empty())
                    t["rejected_reason"] = reason;
            }
        }
    }

    // Gives the first exact match or null. The pointer leads into the array, so do not keep it
    // across an add, a create or a delete.
    const nlohmann::json* find(const std::string& name) const
    {
        for (const nlohmann::json& t : m_templates) {
            if (t["name"] == name)
                return &t;
        }
        return nullptr;
    }
    const nlohmann::json& templates() const { return m_templates; }

    // Name queries for these names fail at the socket.
    std::set<std::string> unreachableNames;

private:
    std::string nextId() { return "HSM" + std::to_string(++m_lastId); }

    static QString queryValue(const ReceivedRequest& request, const QString& key)
    {
        // A missing key gives an empty string, which the list branch takes as no filter.
        return QUrlQuery(QUrl(QString::fromUtf8(request.path)).query(QUrl::FullyDecoded)).queryItemValue(key);
    }

    LoopbackHttpServer::Reply answer(const ReceivedRequest& request)
    {
        if (!request.path.startsWith(kPath))
            return LoopbackHttpServer::answer(404, R"({"error":{"code":100,"error_subcode":33}})");
        if (request.method == "POST") {
            nlohmann::json body = nlohmann::json::parse(request.body.toStdString());
            // Duplicates are not refused: creating the same name twice stores two entries with
            // different ids.
            nlohmann::json stored = body;
            stored["id"] = nextId();
            stored["status"] = "PENDING";
            m_templates.push_back(stored);
            const nlohmann::json reply{{"id", stored["id"]}, {"status", "PENDING"}, {"category", body["category"]}};
            return LoopbackHttpServer::answer(200, QByteArray::fromStdString(reply.dump()));
        }
        // Read after the create branch, so unreachableNames affects lookups and deletes but not
        // creation.
        const std::string name = queryValue(request, QStringLiteral("name")).toStdString();
        if (unreachableNames.count(name))
            return LoopbackHttpServer::closeConnection();
        if (request.method == "DELETE") {
            // Deletes by exact name in all languages, and reports success even when nothing
            // matched.
            nlohmann::json kept = nlohmann::json::array();
            for (const nlohmann::json& t : m_templates) {
                if (t["name"] != name)
                    kept.push_back(t);
            }
            m_templates = std::move(kept);
            return LoopbackHttpServer::answer(200, R"({"success":true})");
        }
        nlohmann::json data = nlohmann::json::array();
        for (const nlohmann::json& t : m_templates) {
            // A query for "aviso" also returns "aviso_v2", so the caller has to compare the names
            // itself.
            if (name.empty() || t["name"].get<std::string>().find(name) != std::string::npos)
                data.push_back(t);
        }
        const nlohmann::json reply{{"data", data}, {"paging", {{"cursors", {{"before", "a"}, {"after", "b"}}}}}};
        return LoopbackHttpServer::answer(200, QByteArray::fromStdString(reply.dump()));
    }

    nlohmann::json m_templates = nlohmann::json::array();
    // Raised before use, so the first generated id is HSM1001.
    int m_lastId = 1000;
};

} // namespace tallyra::test
