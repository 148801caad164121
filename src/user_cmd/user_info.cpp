/*
 * Keeps one record for the process behind a reader-writer lock, so a reader gets the four texts of
 * a single save and never a mix of two.
 */
#include "user_cmd/user_info.h"

#include <mutex>
#include <shared_mutex>

namespace user_cmd {

namespace {
struct Store {
    std::shared_mutex lock;
    UserInfo info;
};

// Created on first use; never cleared, never written anywhere.
Store& store() {
    static Store s;
    return s;
}
}  // namespace

QJsonObject UserInfo::toJson() const {
    return QJsonObject{{"user_id", user_id}, {"username", username}, {"token", token},
                       {"portrait", portrait}};
}

int save_user_info(QString userid, QString username, QString token, QString portrait) {
    Store& s = store();
    std::unique_lock guard(s.lock);
    s.info.user_id = std::move(userid);
    s.info.username = std::move(username);
    s.info.token = std::move(token);
    s.info.portrait = std::move(portrait);
    return 0;
}

UserInfo get_user_info() {
    Store& s = store();
    std::shared_lock guard(s.lock);
    // The returned copy is made before the guard unlocks, so the caller needs no lock to use it.
    return s.info;
}

}  // namespace user_cmd
