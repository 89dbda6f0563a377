#include "json/lwriter.h"

#include <cstdio>

namespace json {

namespace {
const std::string kLegacyMessage = "Legacy Message";

bool isContainer(const UnknownElement &e) {
    UnknownElement::ConstCastVisitor_T<Object> o;
    e.Accept(o);
    if (o.m_pElement != nullptr)
        return true;
    UnknownElement::ConstCastVisitor_T<Array> a;
    e.Accept(a);
    return a.m_pElement != nullptr;
}

const Object *asObject(const UnknownElement &e) {
    UnknownElement::ConstCastVisitor_T<Object> o;
    e.Accept(o);
    return o.m_pElement;
}

UnknownElement::const_toStringVisitor cellOf(const UnknownElement &e) {
    UnknownElement::const_toStringVisitor v;
    e.Accept(v);
    return v;
}

std::string nestedCell(const std::string &name, unsigned int n) {
    char buf[32];
    std::snprintf(buf, sizeof buf, " %u>", n);
    return "<" + name + buf;
}

bool endsWithAmp(const std::string &s) { return !s.empty() && s[s.size() - 1] == '&'; }
} // namespace

void LWriter::writeCell(const std::string &text, unsigned int width, _ElementType type, bool blankTitle) {
    unsigned int len = static_cast<unsigned int>(text.size());
    unsigned int pad = width > len ? width - len : 0;
    if (blankTitle) {
        putchar(' ', static_cast<int>(width > len ? width : len));
    } else if (type == TYPE_NUMBER) {
        putchar(' ', static_cast<int>(pad));
        puts(text);
    } else {
        puts(text);
        putchar(' ', static_cast<int>(pad));
    }
    putchar(' ', ColumnGap);
}

void LWriter::writeRule() {
    for (unsigned int i = 0; i < column_width.size(); ++i)
        putchar('-', static_cast<int>(column_width[i]) + ColumnGap);
    puts("\n");
}

void LWriter::writeTitles() {
    for (unsigned int i = 0; i < column_names.size(); ++i) {
        const std::string &t = column_names[i];
        writeCell(t, column_width[i], column_type[i], endsWithAmp(t));
    }
    puts("\n");
}

void LWriter::Write_i(const Object &object) {
    if (object.Empty())
        return;
    bool inTable = false;
    for (Object::const_iterator it = object.Begin(); it != object.End(); ++it) {
        const Object::Member &m = *it;
        if (m.name == "Begin Table") {
            inTable = true;
            column_names.clear();
            column_width.clear();
            column_type.clear();
            table_values.clear();
            continue;
        }
        if (m.name == "End Table") {
            inTable = false;
            writeTitles();
            writeRule();
            for (unsigned int i = 0; i < column_names.size(); ++i) {
                const std::string value = i < table_values.size() ? table_values[i] : std::string();
                writeCell(value, column_width[i], column_type[i], false);
            }
            puts("\n");
            continue;
        }
        if (m.name == "Object Information")
            continue;
        if (inTable) {
            UnknownElement::const_toStringVisitor cell = cellOf(m.element);
            unsigned int width = static_cast<unsigned int>(m.name.size());
            if (cell.str.size() > width)
                width = static_cast<unsigned int>(cell.str.size());
            column_names.push_back(m.name);
            column_width.push_back(width);
            column_type.push_back(cell.type);
            table_values.push_back(cell.str);
            continue;
        }
        bool untitled = m.name == kLegacyMessage || m.name == "Command Status" || m.name == "Response Data";
        if (!untitled) {
            if (isContainer(m.element)) {
                puts("\n");
                puts(m.name);
                puts(" :\n");
                putchar('=', static_cast<int>(m.name.size()));
                puts("\n");
            } else {
                std::string name = m.name;
                if (endsWithAmp(name))
                    name.erase(name.size() - 1);
                puts(name);
                puts(" = ");
            }
        }
        Write_i(m.element);
        puts("\n");
    }
}

void LWriter::getcolumn_name(const Object &object, UTILS::List<std::string> &names, UTILS::List<unsigned int> &widths,
                             UTILS::List<_ElementType> &types) {
    names.clear();
    widths.clear();
    types.clear();
    column_index.clear();
    for (Object::const_iterator it = object.Begin(); it != object.End(); ++it) {
        const Object::Member &m = *it;
        if (m.name == kLegacyMessage)
            continue;
        names.push_back(m.name);
        widths.push_back(static_cast<unsigned int>(m.name.size()));
        column_index.push_back(0);
        if (m.name == "SIZE" || m.name == "Size" || m.name == "size")
            types.push_back(TYPE_NUMBER);
        else
            types.push_back(cellOf(m.element).type);
    }
}

void LWriter::getcolumn_width(const Object &object, UTILS::List<unsigned int> &widths) {
    unsigned int i = 0;
    for (Object::const_iterator it = object.Begin(); it != object.End() && i < widths.size(); ++it) {
        const Object::Member &m = *it;
        if (m.name == kLegacyMessage)
            continue;
        std::string text = isContainer(m.element) ? nestedCell(m.name, 999) : cellOf(m.element).str;
        if (text.size() > widths[i])
            widths[i] = static_cast<unsigned int>(text.size());
        ++i;
    }
}

void LWriter::getcolumn_elements(const Object &object, UTILS::List<std::string> &cells,
                                 UTILS::List<UnknownElement> &nestedElements, UTILS::List<std::string> &nestedTitles) {
    unsigned int i = 0;
    for (Object::const_iterator it = object.Begin(); it != object.End() && i < cells.size(); ++it) {
        const Object::Member &m = *it;
        if (m.name == kLegacyMessage)
            continue;
        if (isContainer(m.element)) {
            std::string title = nestedCell(m.name, column_index[i]);
            cells[i] = title;
            nestedElements.push_back(m.element);
            nestedTitles.push_back(title);
        } else {
            cells[i] = cellOf(m.element).str;
        }
        ++column_index[i];
        ++i;
    }
}

void LWriter::Write_i(const Array &array) {
    if (PrintArray != 0 || array.Empty())
        return;
    PrintArray = 1;
    puts("\n");
    const Object *first = asObject(*array.Begin());
    if (first == nullptr) {
        PrintArray = 0;
        return;
    }
    getcolumn_name(*first, column_names, column_width, column_type);
    for (Array::const_iterator it = array.Begin(); it != array.End(); ++it) {
        const Object *row = asObject(*it);
        if (row != nullptr)
            getcolumn_width(*row, column_width);
    }
    writeRule();
    writeTitles();
    writeRule();

    UTILS::List<UnknownElement> nested;
    UTILS::List<std::string> titles;
    for (Array::const_iterator it = array.Begin(); it != array.End(); ++it) {
        const Object *row = asObject(*it);
        if (row == nullptr)
            continue;
        // A row without a column's key shows that cell empty, not the row before's value.
        for (unsigned int i = 0; i < column_names.size(); ++i)
            column_names[i].clear();
        getcolumn_elements(*row, column_names, nested, titles);
        for (unsigned int i = 0; i < column_names.size(); ++i)
            writeCell(column_names[i], column_width[i], column_type[i], false);
        puts("\n");
    }
    writeRule();
    PrintArray = 0;

    UTILS::List<std::string>::const_iterator t = titles.begin();
    for (UTILS::List<UnknownElement>::const_iterator e = nested.begin(); e != nested.end(); ++e, ++t) {
        puts("\n");
        puts(*t);
        puts(":\n");
        putchar('=', static_cast<int>((*t).size()));
        puts("\n");
        Write_i(*e);
    }
}

void LWriter::Write_i(const String &string) {
    const std::string &s = string.Value();
    if (string.getFlags() != String::HexDump) {
        puts(s);
        return;
    }
    puts("\n");
    for (size_t i = 0; i < s.size(); i += 48) {
        puts(s.substr(i, 48));
        if (i + 48 <= s.size())
            puts("\n");
    }
}

void LWriter::Write_i(const Number &number) {
    long v = number.Value();
    if (v < 0)
        v = 255;
    if (number.getFlags() != Number::TypeDefault)
        printf("0x%X", static_cast<unsigned int>(v & 0xFFFFFFFFL));
    else
        printf("%ld", v);
}

void LWriter::Write_i(const RealNumber &number) {
    if (number.getFlags() == RealNumber::NoDecimal)
        printf("%lld", static_cast<long long>(number.Value()));
    else
        printf("%.2lf", static_cast<double>(number.Value()));
}

void LWriter::Write_i(const Boolean &boolean) { puts(boolean.Value() ? "true" : "false"); }

void LWriter::Write_i(const Null &) { puts("null"); }

void LWriter::Write_i(const UnknownElement &unknown) { unknown.Accept(*this); }

} // namespace json
