// A real billing database for one test: the project's reference schema, created with the
// embedded engine in a temporary directory.
#pragma once

#include <string>

#include "settings/settings_text.h"
#include "support/temp_dir.h"

namespace rad::test {

class BillingDatabase {
public:
    // With demo subscribers unless told otherwise.
    explicit BillingDatabase(bool demo = true);

    const std::string& Path() const { return path_; }
    std::string Directory() const { return dir_.Path().string(); }
    // The database section's lines for this file, as the settings would hold them.
    ParameterList Parameters() const;
    // Runs SQL through isql on this database; fails the test when isql does.
    void Execute(const std::string& sql) const;
    // The first column of the first row of a query, as isql prints it, trimmed.
    std::string Scalar(const std::string& query) const;
    // Replaces a request procedure by one with the same inputs that returns the given columns
    // ("STATUS VARCHAR(10), ...") from the given body.
    void ReplaceAccessProcedure(const std::string& returns, const std::string& body) const;
    void ReplaceAccountingProcedure(const std::string& returns, const std::string& body) const;

private:
    TempDir dir_;
    std::string path_;
};

}  // namespace rad::test
