// The trace line of each procedure's result row.
#pragma once

#include <string>

#include "database/ib_query.h"

namespace rad {

// Throw std::runtime_error when a required column is missing.
std::string AccessResultLine(const TIBQuery& query);
std::string AccountingResultLine(const TIBQuery& query);
std::string NotifyResultLine(const TIBQuery& query, int opOldId, int opNewId);

}  // namespace rad
