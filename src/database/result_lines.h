// The trace line of each procedure's result row.
#pragma once

#include <string>

#include "database/ib_query.h"

namespace rad {

// Throw std::runtime_error when a required column is missing, whether the line is wanted or not.
void RequireAccessColumns(const TIBQuery& query);
void RequireAccountingColumns(const TIBQuery& query);

// The same checks, and the line.
std::string AccessResultLine(const TIBQuery& query);
std::string AccountingResultLine(const TIBQuery& query);
std::string NotifyResultLine(const TIBQuery& query, int opOldId, int opNewId);

}  // namespace rad
