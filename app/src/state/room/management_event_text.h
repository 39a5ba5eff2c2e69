#pragma once

#include "records/im/im_system_records.h"

#include <QString>

#include <optional>

namespace vandrel {

// The sentence a room transcript shows for a group-management event ("张三邀请李四、王五加入群
// 聊"). Collapsed, at most two target names are listed, followed by "等 N 人" when the event
// names more people than that; expanded, every target it carries. Whether the user is the actor
// or among the targets is decided by `selfPrincipal`; without one, neither holds.
QString managementEventText(const ImManagementEvent& event, bool expanded,
                            const std::optional<QString>& selfPrincipal);

// Whether the row of `event` offers to show the whole list (more than two targets).
bool managementEventExpandable(const ImManagementEvent& event);

} // namespace vandrel
