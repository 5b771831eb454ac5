// The trace line of each procedure's result row.
#pragma once

#include <string>

#include "database/fb_query.h"

namespace rad {

// Each throws std::runtime_error when a required column is missing or a value does not convert.
// The lines are built whatever the log levels, so that such a failure does not depend on them.
std::string AccessResultLine(const FbQuery& query);
std::string AccountingResultLine(const FbQuery& query);
std::string NotifyResultLine(const FbQuery& query, int opOldId, int opNewId);

}  // namespace rad
