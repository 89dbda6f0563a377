#pragma once
// A table row as one line of text, for comparing rows with their exact texts.
#include <string>

#include "json/elements.h"

namespace zfitest {

// "key=value|key=value|..." in member order; numbers in decimal.
inline std::string rowText(const json::Object &row) {
    class Text : public json::ConstVisitor {
    public:
        std::string out;
        void Visit(const json::Array &) override { out += "[array]"; }
        void Visit(const json::Object &) override { out += "{object}"; }
        void Visit(const json::Number &n) override { out += std::to_string(n.Value()); }
        void Visit(const json::RealNumber &n) override { out += std::to_string(n.Value()); }
        void Visit(const json::String &s) override { out += s.Value(); }
        void Visit(const json::Boolean &) override { out += "bool"; }
        void Visit(const json::Null &) override { out += "null"; }
    } v;
    for (json::Object::const_iterator it = row.Begin(); it != row.End(); ++it) {
        if (!v.out.empty())
            v.out += "|";
        v.out += it->name + "=";
        it->element.Accept(v);
    }
    return v.out;
}

} // namespace zfitest
