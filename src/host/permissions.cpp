/*
 * Decides whether a page's call may run and with which scope. admit sorts names by the "|" in
 * them, lets a matching denial win over any grant, then merges the scopes of the allowed grants
 * that fit the caller; matches does the fitting by origin and label patterns. unknownArgument is a
 * separate check that admit does not make, so a caller needs both answers.
 */
#include "permissions.h"

#include <QJsonObject>

namespace host {

std::size_t PermissionSet::grantCount() const {
    std::size_t n = 0;
    for (const auto& [key, grants] : allowed) n += grants.size();
    return n;
}

// Gives the text for the first key outside the operation's list, or nothing when the operation has
// no list or args is not an object.
std::optional<QString> PermissionChecker::unknownArgument(const QString& name,
                                                          const QJsonValue& args) const {
    const auto it = set_.argumentKeys.find(name);
    if (it == set_.argumentKeys.end() || !args.isObject()) return std::nullopt;
    const QJsonObject object = args.toObject();
    for (auto key = object.begin(); key != object.end(); ++key) {
        if (!it->second.contains(key.key()))
            return QStringLiteral("invalid args for command %1: unknown argument `%2`")
                .arg(name, key.key());
    }
    return std::nullopt;
}

QString notAllowedText(const QString& name) {
    return QStringLiteral("Command %1 not allowed by ACL").arg(name);
}

// On a mismatch after a star, the star takes one more character and matching resumes behind it.
// For a*c and abcc, the star first takes b, then c matches too early with text left over, so the
// star takes bc and the last c ends both.
bool wildcardMatch(const QString& pattern, const QString& text) {
    // Iterative matcher with single-star backtracking.
    qsizetype p = 0, t = 0, star = -1, mark = 0;
    while (t < text.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
            ++p;
            ++t;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            mark = t;
        } else if (star >= 0) {
            p = star + 1;
            t = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

// Origin must fit first; then one web-view or window pattern is enough. A grant with both lists
// empty fits nobody.
bool PermissionChecker::matches(const CommandGrant& grant, const Caller& caller) const {
    if (grant.context.kind == GrantContext::Kind::Local) {
        if (!caller.local) return false;
    } else {
        if (caller.local) return false;
        if (!wildcardMatch(grant.context.urlPattern, caller.pageUrl.toString())) return false;
    }
    for (const QString& w : grant.webviews) {
        if (wildcardMatch(w, caller.webviewLabel)) return true;
    }
    for (const QString& w : grant.windows) {
        if (wildcardMatch(w, caller.windowLabel)) return true;
    }
    return false;
}

Admission PermissionChecker::admit(const QString& name, const Caller& caller) const {
    std::lock_guard lock(mutex_);
    Admission a;
    if (!name.contains('|')) {
        if (caller.local) {
            a.kind = Admission::Kind::AppCommand;
        } else {
            a.error = notAllowedText(name);
        }
        return a;
    }
    // Denials come first, so one that fits refuses the call however many grants would allow it.
    // Their scopes are not read.
    if (auto it = set_.denied.find(name); it != set_.denied.end()) {
        for (const CommandGrant& g : it->second) {
            if (matches(g, caller)) {
                a.error = notAllowedText(name);
                return a;
            }
        }
    }
    const auto it = set_.allowed.find(name);
    if (it == set_.allowed.end()) {
        a.error = notAllowedText(name);
        return a;
    }
    // Kept apart from the scope, since a grant without a scope id, or whose id has no entry, still
    // admits the call and merely adds nothing to the lists.
    bool any = false;
    for (const CommandGrant& g : it->second) {
        if (!matches(g, caller)) continue;
        any = true;
        if (!g.scopeId) continue;
        const auto scope = set_.commandScopes.find(*g.scopeId);
        if (scope == set_.commandScopes.end()) continue;
        for (const QJsonValue& v : scope->second.allow) a.scope.allow.append(v);
        for (const QJsonValue& v : scope->second.deny) a.scope.deny.append(v);
    }
    if (!any) {
        a.error = notAllowedText(name);
        return a;
    }
    a.kind = Admission::Kind::Group;
    return a;
}

std::optional<GrantScope> PermissionChecker::globalScope(const QString& group) const {
    std::lock_guard lock(mutex_);
    const auto it = set_.globalScopes.find(group);
    if (it == set_.globalScopes.end()) return std::nullopt;
    return it->second;
}

}  // namespace host
