// The signed-in session, kept in memory for the whole process and shared by every window.
#pragma once

#include <QJsonObject>
#include <QString>

namespace user_cmd {

struct UserInfo {
    QString user_id;
    QString username;
    QString token;
    QString portrait;

    QJsonObject toJson() const;
};

// Replace the record (all four texts) and answer 0.
int save_user_info(QString userid, QString username, QString token, QString portrait);
// A copy of the record; four empty texts before the first save.
UserInfo get_user_info();

}  // namespace user_cmd
