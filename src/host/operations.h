// A service group's operations as a table from name to handler: what a group answers is one list,
// which its test can read.
#pragma once

#include <QStringList>
#include <functional>
#include <map>

#include "call_args.h"
#include "service.h"

namespace host {

template <typename Group>
using Operations = std::map<QString, std::function<void(Group&, const CallPtr&)>>;

// Answers a call from the group's table; an operation the table lacks is unsupported.
template <typename Group>
void answerFrom(const Operations<Group>& table, Group& group, const CallPtr& call) {
    const auto it = table.find(call->operation());
    if (it == table.end()) return rejectUnsupported(call);
    it->second(group, call);
}

template <typename Group>
QStringList operationNames(const Operations<Group>& table) {
    QStringList names;
    for (const auto& entry : table) names << entry.first;
    return names;
}

// A group that answers from its table: Group derives from Answering<Group, Base> and has a static
// operations(). Base is ServiceGroup or a class built on it.
template <typename Group, typename Base = ServiceGroup>
class Answering : public Base {
  public:
    using Base::Base;
    void handle(const CallPtr& call) final {
        answerFrom(Group::operations(), static_cast<Group&>(*this), call);
    }
    QStringList operationNames() const final { return host::operationNames(Group::operations()); }
};

}  // namespace host
