// The trace line of each procedure's result row.
#pragma once

#include <string>

#include "database/ib_query.h"

namespace rad {

// Each throws std::runtime_error when a required column is missing or a value does not convert.
// The lines are built whatever the log levels, so that such a failure does not depend on them.
std::string AccessResultLine(const TIBQuery& query);
std::string AccountingResultLine(const TIBQuery& query);
std::string NotifyResultLine(const TIBQuery& query, int opOldId, int opNewId);

}  // namespace rad
