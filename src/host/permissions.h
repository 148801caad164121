// Permission grants and the checker that admits every page call.
#pragma once

#include <QJsonArray>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "service.h"

namespace host {

struct GrantScope {
    QJsonArray allow;
    QJsonArray deny;
};

struct GrantContext {
    enum class Kind { Local, Remote } kind = Kind::Local;
    QString urlPattern;  // Remote only
};

struct CommandGrant {
    std::optional<quint64> scopeId;
    QStringList windows;   // wildcard patterns of window labels
    QStringList webviews;  // wildcard patterns of web-view labels
    GrantContext context;
};

struct PermissionSet {
    std::map<QString, std::vector<CommandGrant>> allowed;  // "<group>|<operation>" → grants
    std::map<QString, std::vector<CommandGrant>> denied;
    std::map<quint64, GrantScope> commandScopes;
    std::map<QString, GrantScope> globalScopes;  // by group name
    // "<group>|<operation>" → the argument keys the operation takes; a call with any other key is
    // refused. Operations without an entry are not checked.
    std::map<QString, QStringList> argumentKeys;

    std::size_t grantCount() const;
};

// Who is calling.
struct Caller {
    bool local = false;  // the page is on the application's own origin
    QUrl pageUrl;
    QString windowLabel;
    QString webviewLabel;
};

struct Admission {
    enum class Kind { AppCommand, Group, Refused } kind = Kind::Refused;
    Scope scope;    // Group: the merged scope of the matching grants
    QString error;  // Refused: the rejection text
};

// Shell-style wildcard: "*" any text, "?" one character.
bool wildcardMatch(const QString& pattern, const QString& text);

class PermissionChecker {
  public:
    explicit PermissionChecker(PermissionSet set) : set_(std::move(set)) {}

    // Decides one call. A name without "|" is an application command: admitted only from the
    // program's own pages, without consulting the grants.
    Admission admit(const QString& name, const Caller& caller) const;

    std::optional<GrantScope> globalScope(const QString& group) const;
    // The error text for an argument object with a key the operation does not take.
    std::optional<QString> unknownArgument(const QString& name, const QJsonValue& args) const;
    const PermissionSet& set() const { return set_; }

  private:
    bool matches(const CommandGrant& grant, const Caller& caller) const;

    PermissionSet set_;
    mutable std::mutex mutex_;
};

QString notAllowedText(const QString& name);

}  // namespace host
