// The query component: a statement text with named parameters (":NAME"), executed in the
// transaction it is bound to, whose first result row is read column by column by name.
#pragma once

#include <firebird/Interface.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "database/fb_database.h"

namespace rad {

class FbParam {
public:
    enum class Kind { Null, Integer, Text, Float, DateTime };

    void SetInteger(std::int32_t value);
    void SetString(std::string value);
    void SetFloat(double value);
    // A date-time value: days since 1899-12-30, the fraction being the time of day.
    void SetDateTime(double value);

    Kind Type() const { return kind_; }
    std::int32_t Integer() const { return integer_; }
    const std::string& Text() const { return text_; }
    double Float() const { return float_; }

private:
    Kind kind_ = Kind::Null;
    std::int32_t integer_ = 0;
    std::string text_;
    double float_ = 0;
};

class FbField {
public:
    FbField(std::string name, bool isNull, std::string text, std::optional<double> number)
        : name_(std::move(name)), isNull_(isNull), text_(std::move(text)), number_(number) {}

    const std::string& Name() const { return name_; }
    // The same value under another column name.
    FbField Named(std::string name) const {
        FbField field = *this;
        field.name_ = std::move(name);
        return field;
    }
    bool IsNull() const { return isNull_; }
    // The value's text form; empty for NULL.
    const std::string& AsString() const { return text_; }
    // 0 for NULL; throw std::runtime_error for a value that is no integer or out of range.
    std::int32_t AsInteger() const;
    std::int64_t AsInt64() const;

private:
    std::string name_;
    bool isNull_;
    std::string text_;
    std::optional<double> number_;
};

// A result row's columns by the layout the database gave; row null: every column NULL. Throws
// std::runtime_error for a column of a type this layer does not read.
std::vector<FbField> ReadFields(FbClient& client, Firebird::IMessageMetadata* meta,
                                const unsigned char* row);

class FbQuery {
public:
    FbQuery(FbDatabase& database, FbTransaction& transaction)
        : database_(database), transaction_(transaction) {}
    ~FbQuery();
    FbQuery(const FbQuery&) = delete;
    FbQuery& operator=(const FbQuery&) = delete;

    // A new statement text; its parameters are the ":NAME" words in it, all NULL to begin with.
    void SetSQL(const std::string& text);
    // Throws std::runtime_error for a name the statement does not have.
    FbParam& ParamByName(std::string_view name);

    // Executes the statement and reads its first row; a result without rows reads as a row
    // whose columns are all NULL.
    void Open();
    // The statement's result columns as the database describes them, prepared if need be and
    // without running it; the caller releases them.
    Firebird::IMessageMetadata* OutputMetadata();
    // A row read elsewhere (one of several a statement returned), to be read by name as if the
    // statement had returned it.
    void SetRow(std::vector<FbField> fields);
    void Close();
    bool Eof() const { return eof_; }

    const FbField* FindField(std::string_view name) const;
    // Throws std::runtime_error for a column the result does not have.
    const FbField& FieldByName(std::string_view name) const;

    FbDatabase& Database() const { return database_; }
    FbTransaction& Transaction() const { return transaction_; }

private:
    Firebird::IStatement* Prepared();
    void ReleaseStatements();
    // The layout of the input message for these values (made once per layout and kept).
    Firebird::IMessageMetadata* InputMetadata(const std::vector<const FbParam*>& values);
    // The input message with the parameters' values, in the buffer; its layout is returned.
    Firebird::IMessageMetadata* BuildInput(std::vector<unsigned char>& buffer);

    FbDatabase& database_;
    FbTransaction& transaction_;
    std::string sql_;
    std::string positionalSql_;
    std::vector<std::string> placeholders_;  // parameter name of each "?" in order
    std::map<std::string, FbParam, std::less<>> params_;
    // Prepared statements by text, valid for one connection generation.
    std::map<std::string, Firebird::IStatement*> statements_;
    std::uint64_t statementsGeneration_ = 0;
    std::map<std::string, Firebird::IMessageMetadata*> metadata_;
    std::vector<FbField> fields_;
    bool eof_ = true;
};

}  // namespace rad
