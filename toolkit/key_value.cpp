#include "toolkit/key_value.h"

#include "toolkit/field_values.h"

namespace px = diduriza::px;

px::Value TKeyValue::ToValue(const px::FieldInfo& field) const {
    struct Convert {
        const px::FieldInfo& field;
        px::Value operator()(std::monostate) const { return px::Value::Null(field.type); }
        px::Value operator()(const std::string& text) const { return ValueFromString(field, text); }
        px::Value operator()(int64_t number) const { return ValueFromInteger(field, number); }
        px::Value operator()(double number) const { return ValueFromFloat(field, number); }
        px::Value operator()(bool flag) const { return ValueFromBoolean(field, flag); }
    };
    return std::visit(Convert{field}, value_);
}
