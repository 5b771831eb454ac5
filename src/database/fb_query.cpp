#include "database/fb_query.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "database/fb_error.h"
#include "platform/datetime.h"
#include "common/ascii.h"

namespace rad {
namespace {

bool IsNameChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '$';
}

template <typename T>
T Load(const unsigned char* p) {
    T value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

template <typename T>
void Store(unsigned char* p, T value) {
    std::memcpy(p, &value, sizeof value);
}

std::string ScaledText(std::int64_t value, int scale) {
    if (scale >= 0) {
        std::string text = std::to_string(value);
        if (value != 0) text.append(static_cast<std::size_t>(scale), '0');
        return text;
    }
    const bool negative = value < 0;
    const std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    std::string digits = std::to_string(magnitude);
    const auto places = static_cast<std::size_t>(-scale);
    if (digits.size() <= places) digits.insert(0, places - digits.size() + 1, '0');
    digits.insert(digits.size() - places, ".");
    return (negative ? "-" : "") + digits;
}

// Room for a text parameter: its length rounded up to a multiple of 256 bytes.
unsigned TextCapacity(std::size_t length) { return static_cast<unsigned>((std::max<std::size_t>(1, length) + 255) / 256 * 256); }

std::string FloatText(double value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.15g", value);
    return buffer;
}

}  // namespace

void FbParam::SetInteger(std::int32_t value) {
    kind_ = Kind::Integer;
    integer_ = value;
}

void FbParam::SetString(std::string value) {
    kind_ = Kind::Text;
    text_ = std::move(value);
}

void FbParam::SetFloat(double value) {
    kind_ = Kind::Float;
    float_ = value;
}

void FbParam::SetDateTime(double value) {
    kind_ = Kind::DateTime;
    float_ = value;
}

std::int64_t FbField::AsInt64() const {
    if (isNull_) return 0;
    const auto invalid = [this] { return std::runtime_error("'" + text_ + "' is not a valid integer value"); };
    // An exact integer text (every BIGINT) is taken as written: a double would round it.
    std::string_view trimmed = text_;
    trimmed.remove_prefix(std::min(trimmed.size(), trimmed.find_first_not_of(' ')));
    trimmed.remove_suffix(trimmed.size() - (trimmed.find_last_not_of(' ') + 1));
    if (trimmed.size() > 1 && trimmed.front() == '+') trimmed.remove_prefix(1);
    std::int64_t parsed = 0;
    const auto [end, error] = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), parsed);
    if (!trimmed.empty() && error == std::errc() && end == trimmed.data() + trimmed.size()) return parsed;
    if (!number_) throw invalid();
    const double value = std::round(*number_);
    // 2^63 as a double: the first value past the 64-bit range.
    constexpr double Limit = 9223372036854775808.0;
    if (!(value >= -Limit && value < Limit)) throw invalid();
    return static_cast<std::int64_t>(value);
}

std::int32_t FbField::AsInteger() const {
    const std::int64_t value = AsInt64();
    if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max()) {
        throw std::runtime_error("'" + text_ + "' is not a valid integer value");
    }
    return static_cast<std::int32_t>(value);
}

FbQuery::~FbQuery() {
    ReleaseStatements();
    for (auto& [layout, meta] : metadata_) meta->release();
}

void FbQuery::ReleaseStatements() {
    for (auto& [text, statement] : statements_) statement->release();
    statements_.clear();
}

void FbQuery::SetSQL(const std::string& text) {
    Close();
    if (text == sql_) {
        // The same statement again (the usual case): only its values start afresh.
        for (auto& [name, param] : params_) param = FbParam();
        return;
    }
    sql_ = text;
    positionalSql_.clear();
    placeholders_.clear();
    params_.clear();
    char quote = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quote != 0) {
            if (c == quote) quote = 0;
            positionalSql_ += c;
        } else if (c == '\'' || c == '"') {
            quote = c;
            positionalSql_ += c;
        } else if (c == ':' && i + 1 < text.size() && IsNameChar(text[i + 1])) {
            std::size_t end = i + 1;
            while (end < text.size() && IsNameChar(text[end])) ++end;
            const std::string name = UpperAscii(std::string_view(text).substr(i + 1, end - i - 1));
            placeholders_.push_back(name);
            params_.try_emplace(name);
            positionalSql_ += '?';
            i = end - 1;
        } else {
            positionalSql_ += c;
        }
    }
}

FbParam& FbQuery::ParamByName(std::string_view name) {
    const auto found = params_.find(UpperAscii(name));
    if (found == params_.end()) throw std::runtime_error("Parameter '" + std::string(name) + "' not found");
    return found->second;
}

Firebird::IStatement* FbQuery::Prepared() {
    if (statementsGeneration_ != database_.Generation()) {
        ReleaseStatements();
        statementsGeneration_ = database_.Generation();
    }
    const auto cached = statements_.find(positionalSql_);
    if (cached != statements_.end()) return cached->second;
    FbStatus status(database_.Client());
    Firebird::IStatement* statement = database_.Attachment()->prepare(
        &status, transaction_.Handle(), 0, positionalSql_.c_str(), 3,
        Firebird::IStatement::PREPARE_PREFETCH_METADATA);
    status.Check();
    statements_.emplace(positionalSql_, statement);
    return statement;
}

Firebird::IMessageMetadata* FbQuery::InputMetadata(const std::vector<const FbParam*>& values) {
    // Text lengths are rounded up, so the same statement mostly finds its layout made already.
    std::string layout;
    for (const FbParam* p : values) {
        layout += static_cast<char>('0' + static_cast<int>(p->Type()));
        if (p->Type() == FbParam::Kind::Text) layout += std::to_string(TextCapacity(p->Text().size())) + ",";
    }
    if (const auto cached = metadata_.find(layout); cached != metadata_.end()) return cached->second;

    FbClient& client = database_.Client();
    FbStatus status(client);
    const auto count = static_cast<unsigned>(values.size());
    Firebird::IMetadataBuilder* builder = client.Master()->getMetadataBuilder(&status, count);
    status.Check();
    for (unsigned i = 0; i < count; ++i) {
        const FbParam& p = *values[i];
        switch (p.Type()) {
            case FbParam::Kind::Text:
                builder->setType(&status, i, SQL_VARYING + 1);
                builder->setLength(&status, i, TextCapacity(p.Text().size()));
                break;
            case FbParam::Kind::Float:
                builder->setType(&status, i, SQL_DOUBLE + 1);
                builder->setLength(&status, i, sizeof(double));
                break;
            case FbParam::Kind::DateTime:
                builder->setType(&status, i, SQL_TIMESTAMP + 1);
                builder->setLength(&status, i, sizeof(ISC_TIMESTAMP));
                break;
            default:
                builder->setType(&status, i, SQL_LONG + 1);
                builder->setLength(&status, i, sizeof(std::int32_t));
                break;
        }
        builder->setScale(&status, i, 0);
    }
    Firebird::IMessageMetadata* meta = builder->getMetadata(&status);
    builder->release();
    status.Check();
    metadata_.emplace(std::move(layout), meta);
    return meta;
}

Firebird::IMessageMetadata* FbQuery::BuildInput(std::vector<unsigned char>& buffer) {
    std::vector<const FbParam*> values;
    values.reserve(placeholders_.size());
    for (const auto& name : placeholders_) values.push_back(&params_.at(name));
    Firebird::IMessageMetadata* meta = InputMetadata(values);
    FbClient& client = database_.Client();
    FbStatus status(client);
    buffer.assign(meta->getMessageLength(&status), 0);
    Firebird::IUtil* util = client.Util();
    for (unsigned i = 0; i < values.size(); ++i) {
        const FbParam& p = *values[i];
        unsigned char* at = buffer.data() + meta->getOffset(&status, i);
        Store<std::int16_t>(buffer.data() + meta->getNullOffset(&status, i), p.Type() == FbParam::Kind::Null ? -1 : 0);
        switch (p.Type()) {
            case FbParam::Kind::Integer:
                Store(at, p.Integer());
                break;
            case FbParam::Kind::Text:
                Store(at, static_cast<std::uint16_t>(p.Text().size()));
                std::memcpy(at + 2, p.Text().data(), p.Text().size());
                break;
            case FbParam::Kind::Float:
                Store(at, p.Float());
                break;
            case FbParam::Kind::DateTime: {
                const platform::LocalDateTime t = platform::DecodeDateTime(p.Float());
                ISC_TIMESTAMP stamp;
                stamp.timestamp_date = util->encodeDate(static_cast<unsigned>(t.Year), static_cast<unsigned>(t.Month),
                                                        static_cast<unsigned>(t.Day));
                stamp.timestamp_time = util->encodeTime(static_cast<unsigned>(t.Hour), static_cast<unsigned>(t.Minute),
                                                        static_cast<unsigned>(t.Second),
                                                        static_cast<unsigned>(t.Millisecond) * 10);
                Store(at, stamp);
                break;
            }
            default:
                break;
        }
    }
    status.Check();
    return meta;
}

std::vector<FbField> ReadFields(FbClient& client, Firebird::IMessageMetadata* meta,
                                const unsigned char* row) {
    FbStatus status(client);
    const unsigned count = meta->getCount(&status);
    std::vector<FbField> fields;
    for (unsigned i = 0; i < count; ++i) {
        const char* alias = meta->getAlias(&status, i);
        const std::string name = alias != nullptr && *alias != '\0' ? alias : meta->getField(&status, i);
        const bool isNull = row == nullptr || Load<std::int16_t>(row + meta->getNullOffset(&status, i)) != 0;
        if (isNull) {
            fields.emplace_back(name, true, std::string(), std::nullopt);
            continue;
        }
        const unsigned char* at = row + meta->getOffset(&status, i);
        const int scale = meta->getScale(&status, i);
        const unsigned length = meta->getLength(&status, i);
        std::string text;
        std::optional<double> number;
        switch (meta->getType(&status, i) & ~1u) {
            case SQL_TEXT:
                text.assign(reinterpret_cast<const char*>(at), length);
                text.erase(text.find_last_not_of(' ') + 1);
                break;
            case SQL_VARYING:
                text.assign(reinterpret_cast<const char*>(at + 2), Load<std::uint16_t>(at));
                break;
            case SQL_SHORT:
                text = ScaledText(Load<std::int16_t>(at), scale);
                number = Load<std::int16_t>(at) * std::pow(10.0, scale);
                break;
            case SQL_LONG:
                text = ScaledText(Load<std::int32_t>(at), scale);
                number = Load<std::int32_t>(at) * std::pow(10.0, scale);
                break;
            case SQL_INT64:
                text = ScaledText(Load<std::int64_t>(at), scale);
                number = static_cast<double>(Load<std::int64_t>(at)) * std::pow(10.0, scale);
                break;
            case SQL_FLOAT:
                number = Load<float>(at);
                text = FloatText(*number);
                break;
            case SQL_DOUBLE:
                number = Load<double>(at);
                text = FloatText(*number);
                break;
            case SQL_BOOLEAN:
                text = *at != 0 ? "True" : "False";
                number = *at != 0 ? 1 : 0;
                break;
            case SQL_TIMESTAMP: {
                unsigned y, mo, d, h, mi, s, f;
                const auto stamp = Load<ISC_TIMESTAMP>(at);
                client.Util()->decodeDate(stamp.timestamp_date, &y, &mo, &d);
                client.Util()->decodeTime(stamp.timestamp_time, &h, &mi, &s, &f);
                char buffer[40];
                std::snprintf(buffer, sizeof buffer, "%04u-%02u-%02u %02u:%02u:%02u.%03u", y, mo, d, h, mi, s, f / 10);
                text = buffer;
                break;
            }
            default:
                throw std::runtime_error("Column " + name + " has a type this layer does not read");
        }
        fields.emplace_back(name, false, std::move(text), number);
    }
    status.Check();
    return fields;
}

void FbQuery::Open() {
    Close();
    if (!database_.Connected()) throw std::runtime_error("Database not connected");
    if (!transaction_.InTransaction()) throw std::runtime_error("Transaction not active");
    Firebird::IStatement* statement = Prepared();
    FbStatus status(database_.Client());
    std::vector<unsigned char> input;
    Firebird::IMessageMetadata* inMeta = BuildInput(input);
    Firebird::IMessageMetadata* outMeta = statement->getOutputMetadata(&status);
    status.Check();
    Firebird::IResultSet* cursor =
        statement->openCursor(&status, transaction_.Handle(), inMeta, input.data(), outMeta, 0);
    if (status.Failed()) {
        outMeta->release();
        status.Check();
    }
    std::vector<unsigned char> row(outMeta->getMessageLength(&status));
    const int fetched = cursor->fetchNext(&status, row.data());
    if (status.Failed()) {
        cursor->release();
        outMeta->release();
        status.Check();
    }
    eof_ = fetched != Firebird::IStatus::RESULT_OK;
    try {
        fields_ = ReadFields(database_.Client(), outMeta, eof_ ? nullptr : row.data());
    } catch (...) {
        cursor->release();
        outMeta->release();
        throw;
    }
    cursor->close(&status);
    if (status.Failed()) cursor->release();
    outMeta->release();
    status.Check();
}

Firebird::IMessageMetadata* FbQuery::OutputMetadata() {
    if (!database_.Connected()) throw std::runtime_error("Database not connected");
    if (!transaction_.InTransaction()) throw std::runtime_error("Transaction not active");
    FbStatus status(database_.Client());
    Firebird::IMessageMetadata* meta = Prepared()->getOutputMetadata(&status);
    status.Check();
    return meta;
}

void FbQuery::SetRow(std::vector<FbField> fields) {
    fields_ = std::move(fields);
    eof_ = false;
}

void FbQuery::Close() {
    fields_.clear();
    eof_ = true;
}

const FbField* FbQuery::FindField(std::string_view name) const {
    const std::string wanted = UpperAscii(name);
    for (const auto& field : fields_) {
        if (UpperAscii(field.Name()) == wanted) return &field;
    }
    return nullptr;
}

const FbField& FbQuery::FieldByName(std::string_view name) const {
    const FbField* field = FindField(name);
    if (field == nullptr) throw std::runtime_error("Field '" + std::string(name) + "' not found");
    return *field;
}

}  // namespace rad
