#pragma once
// Plain-text writer: "name = value" lines, titled sections and column tables.
#include <string>

#include "json/writer.h"

namespace json {

class LWriter : public VisitingWriter {
public:
    LWriter() : PrintArray(0) {}
    ~LWriter() override {}

    void Write_i(const Object &object) override;
    void Write_i(const Array &array) override;
    void Write_i(const String &string) override;
    void Write_i(const Number &number) override;
    void Write_i(const RealNumber &number) override;
    void Write_i(const Boolean &boolean) override;
    void Write_i(const Null &null) override;
    void Write_i(const UnknownElement &unknown) override;

    static const int ColumnGap = 1;

private:
    void getcolumn_name(const Object &object, UTILS::List<std::string> &names, UTILS::List<unsigned int> &widths,
                        UTILS::List<_ElementType> &types);
    void getcolumn_width(const Object &object, UTILS::List<unsigned int> &widths);
    void getcolumn_elements(const Object &object, UTILS::List<std::string> &cells,
                            UTILS::List<UnknownElement> &nestedElements, UTILS::List<std::string> &nestedTitles);
    void writeRule();
    void writeCell(const std::string &text, unsigned int width, _ElementType type, bool blankTitle);
    void writeTitles();

    U8 PrintArray;
    UTILS::List<unsigned int> column_width;
    UTILS::List<std::string> column_names;
    UTILS::List<unsigned int> column_index;
    UTILS::List<_ElementType> column_type;
    UTILS::List<std::string> table_values; // cells of a Begin/End Table block
};

} // namespace json
