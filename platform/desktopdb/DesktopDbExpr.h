#pragma once
// Key expressions of dBase indexes (internal): parsed once against a table's fields, then
// evaluated over raw records.
#include <memory>
#include <string>
#include <vector>

#include "tavrix/desktopdb/DesktopDb.h"

namespace tavrix::desktopdb::expr {

// A value: 'C' text, 'N' number, 'D' date (Number = julian day, 0 when blank), 'L' logical.
struct Value {
    char Type = 'C';
    std::string Text;
    double Number = 0;
};

struct Node;

class KeyExpression {
public:
    // DbError naming what cannot be evaluated (an unknown function or field, a type mismatch).
    KeyExpression(const std::string& text, const std::vector<DbfField>& fields);
    ~KeyExpression();
    KeyExpression(const KeyExpression&) = delete;
    KeyExpression& operator=(const KeyExpression&) = delete;

    char Type() const;     // 'C', 'N' or 'D'
    int Length() const;    // the key's length for character keys
    // The fields named, upper case, in order of appearance.
    const std::vector<std::string>& FieldNames() const { return names_; }
    // True when the whole expression is a single field.
    bool PlainField() const;
    Value Evaluate(const std::string& record) const;

private:
    const std::vector<DbfField>& fields_;
    std::vector<std::string> names_;
    std::unique_ptr<Node> root_;
};

// Julian day number of "YYYYMMDD" (0 when blank or not a date), and back.
double JulianDay(const std::string& yyyymmdd);
std::string FromJulianDay(double day);

// Every identifier of an expression that is not followed by "(" (field names), upper case.
std::vector<std::string> Identifiers(const std::string& text);

}  // namespace tavrix::desktopdb::expr
